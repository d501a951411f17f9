/*
 * Encodes RGBA pixels to PNG in memory first and then hands the finished bytes to the general file
 * writer, so a picture that cannot be encoded never opens or replaces a file.
 */
#include "platform/media_png.h"

#include <stb_image_write.h>

#include "platform/output_file.h"

namespace media {
namespace {

// stb calls this with pieces of the output; context is the vector passed along with the callback.
void appendBytes(void* context, void* data, int size) {
    auto* bytes = static_cast<std::vector<uint8_t>*>(context);
    const auto* from = static_cast<const uint8_t*>(data);
    bytes->insert(bytes->end(), from, from + size);
}

}  // namespace

bool encodePngRgba(const uint8_t* rgba, int width, int height, int rowBytes, std::vector<uint8_t>& png,
                   std::string* error) {
    png.clear();
    const auto refuse = [&](const char* why) {
        if (error != nullptr) *error = why;
        return false;
    };
    // The width limit keeps width * 4 within an int: at most 16777216 * 4 = 67108864.
    if (rgba == nullptr || width <= 0 || height <= 0 || width > (1 << 24)) return refuse("no picture");
    if (rowBytes == 0) rowBytes = width * 4;
    if (rowBytes < width * 4) return refuse("rows overlap");
    // stb returns 0 on failure.
    if (stbi_write_png_to_func(&appendBytes, &png, width, height, 4, rgba, rowBytes) == 0 || png.empty()) {
        return refuse("the picture could not be encoded");
    }
    return true;
}

bool writePngRgba(const std::filesystem::path& path, const uint8_t* rgba, int width, int height, int rowBytes,
                  std::string* error) {
    std::vector<uint8_t> png;
    return encodePngRgba(rgba, width, height, rowBytes, png, error) &&
           writeFileBytes(path, png.data(), png.size(), error);
}

bool writeFileBytes(const std::filesystem::path& path, const uint8_t* bytes, size_t size, std::string* error) {
    platform::OutputFile file = platform::OutputFile::open(path.string(), platform::OutputOpen::Replace, error);
    if (!file.isOpen()) return false;
    // The outcome is judged once, by close() below, which is why nothing is tested here.
    file.write(bytes, size);
    if (file.close()) return true;
    if (error != nullptr) *error = file.error();
    return false;
}

}  // namespace media
