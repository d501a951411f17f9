#pragma once
// PNG files of RGBA pictures.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace media {

// Writes a picture of width x height RGBA pixels (4 bytes each, rows top to
// bottom, rowBytes apart; 0 means width x 4). False when the sizes are not
// positive, the rows overlap, or the file could not be written whole (a
// partial file is removed); error, when given, then says why ("No such file
// or directory", "No space left on device").
bool writePngRgba(const std::filesystem::path& path, const uint8_t* rgba, int width, int height, int rowBytes = 0,
                  std::string* error = nullptr);
// Writes size bytes as the whole file, with the same checks and report.
bool writeFileBytes(const std::filesystem::path& path, const uint8_t* data, size_t size, std::string* error = nullptr);

}  // namespace media
