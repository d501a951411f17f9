#pragma once
// PNG files of RGBA pictures.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace media {

// Encodes a picture of width x height RGBA pixels (4 bytes each, rows top to
// bottom, rowBytes apart; 0 means width x 4) as the bytes of a PNG file.
// False when the sizes are not positive or the rows overlap; error, when
// given, then says why.
bool encodePngRgba(const uint8_t* rgba, int width, int height, int rowBytes, std::vector<uint8_t>& png,
                   std::string* error = nullptr);

// Writes a picture as encodePngRgba encodes it. False when it cannot be
// encoded or the file could not be written whole (a partial file is
// removed); error, when given, then says why ("the folder shots does not
// exist", "No space left on device").
bool writePngRgba(const std::filesystem::path& path, const uint8_t* rgba, int width, int height, int rowBytes = 0,
                  std::string* error = nullptr);
// Writes size bytes as the whole file, created or replaced, through
// platform::openOutput (a FIFO that no program reads is refused at once),
// with the same checks and report.
bool writeFileBytes(const std::filesystem::path& path, const uint8_t* data, size_t size, std::string* error = nullptr);

}  // namespace media
