#pragma once
// The settings file: lines of "key=value" separated by LF, shared by the
// game hooks (video=, bgm=, se=) and the black box (blackbox=, sentinel=).
// Each reader looks only at lines that begin with its key; each rewrite keeps
// the lines it does not own, in their order, a CR before their LF included.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/regular_file.h"

namespace SettingsFile {

// VEK_IMPOSTAZIONI when set and not empty, else "settings.ini" in the current folder.
std::filesystem::path path();

// The most a settings file may hold: a few short lines in practice, so a
// bigger one is no settings file.
inline constexpr std::size_t kMaxBytes = 1 << 20;

// The lines without their LF; `refused` when the file is there but is not
// read (a folder, a FIFO, a device, a file larger than kMaxBytes, or one that
// may not be read), with `why`.
using Contents = platform::TextLines;
// The file's lines, read as a regular file of at most kMaxBytes (a FIFO or a
// device is never waited on). A missing file has none and is not refused.
Contents read(const std::filesystem::path& file);
// The lines of read(); none when the file is missing or refused.
std::vector<std::string> readLines(const std::filesystem::path& file);

// The lines that begin with none of the keys.
std::vector<std::string> linesWithout(const std::vector<std::string>& lines,
                                      std::initializer_list<std::string_view> keys);

// Writes the lines, each ending in one LF, as checked_file::replace does:
// the file is never left half written, and one its user may not write is
// left as it is. So is one that read() refuses: its lines were never read,
// so they would be lost. False when nothing was replaced, with `why`.
bool rewrite(const std::filesystem::path& file, const std::vector<std::string>& lines, std::string* why = nullptr);

}  // namespace SettingsFile
