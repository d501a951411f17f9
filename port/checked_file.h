#pragma once
// A text file replaced whole: written beside itself, read back and compared,
// then renamed over the old one, so a crash or a short write never leaves a
// half-written file in its place. A symbolic link stays a link: the file it
// leads to is the one replaced. The replaced file keeps its permissions.

#include <filesystem>
#include <string_view>

namespace checked_file {

// False (the old file left as it was) when the write, the check or the
// rename fails, or when the path leads to something other than a regular
// file (a folder, a FIFO, a device, a loop of links).
bool replace(const std::filesystem::path& file, std::string_view contents);

// Where a rewrite of `file` writes: the end of its chain of symbolic links
// (the path itself when it is no link). A link whose target is missing
// leads to that target. Empty for a loop of links.
std::filesystem::path replacedPath(const std::filesystem::path& file);

}  // namespace checked_file
