#pragma once
// PNG files of RGBA pictures.

#include <cstdint>
#include <filesystem>

namespace media {

// Writes a picture of width x height RGBA pixels (4 bytes each, rows top to
// bottom, rowBytes apart; 0 means width x 4). False when the sizes are not
// positive, the rows overlap, or the file could not be written.
bool writePngRgba(const std::filesystem::path& path, const uint8_t* rgba, int width, int height, int rowBytes = 0);

}  // namespace media
