#include "platform/media_png.h"

#include <stb_image_write.h>

namespace media {

bool writePngRgba(const std::filesystem::path& path, const uint8_t* rgba, int width, int height, int rowBytes) {
    if (rgba == nullptr || width <= 0 || height <= 0 || width > (1 << 24)) return false;
    if (rowBytes == 0) rowBytes = width * 4;
    if (rowBytes < width * 4) return false;
    return stbi_write_png(path.c_str(), width, height, 4, rgba, rowBytes) != 0;
}

}  // namespace media
