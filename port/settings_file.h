#pragma once
// The settings file: lines of "key=value" separated by LF, shared by the
// game hooks (video=, bgm=, se=) and the black box (blackbox=, sentinel=).
// Each reader looks only at lines that begin with its key; each rewrite keeps
// the lines it does not own, in their order, a CR before their LF included.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace SettingsFile {

// VEK_IMPOSTAZIONI when set and not empty, else "settings.ini" in the current folder.
std::filesystem::path path();

// The file's lines without their LF; a missing or unreadable file reads as none.
std::vector<std::string> readLines(const std::filesystem::path& file);

// The lines that begin with none of the keys.
std::vector<std::string> linesWithout(const std::vector<std::string>& lines,
                                      std::initializer_list<std::string_view> keys);

// Writes the lines, each ending in one LF, to a file beside this one, then
// renames it over it, so the file is never left half written. A file whose
// owner may not write it is left as it is. False when nothing was replaced.
bool rewrite(const std::filesystem::path& file, const std::vector<std::string>& lines);

}  // namespace SettingsFile
