#pragma once
// A text file replaced whole: written beside itself, read back and compared,
// then renamed over the old one, so a crash or a short write never leaves a
// half-written file in its place.

#include <filesystem>
#include <string_view>

namespace checked_file {

// False (the old file left as it was) when the write, the check or the rename fails.
bool replace(const std::filesystem::path& file, std::string_view contents);

}  // namespace checked_file
