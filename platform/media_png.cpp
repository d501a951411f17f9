#include "platform/media_png.h"

#include <stb_image_write.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/console_pipe.h"

namespace media {
namespace {

void appendBytes(void* context, void* data, int size) {
    auto* bytes = static_cast<std::vector<uint8_t>*>(context);
    const auto* from = static_cast<const uint8_t*>(data);
    bytes->insert(bytes->end(), from, from + size);
}

}  // namespace

bool writePngRgba(const std::filesystem::path& path, const uint8_t* rgba, int width, int height, int rowBytes,
                  std::string* error) {
    const auto refuse = [&](const char* why) {
        if (error != nullptr) *error = why;
        return false;
    };
    if (rgba == nullptr || width <= 0 || height <= 0 || width > (1 << 24)) return refuse("no picture");
    if (rowBytes == 0) rowBytes = width * 4;
    if (rowBytes < width * 4) return refuse("rows overlap");
    std::vector<uint8_t> png;
    if (stbi_write_png_to_func(&appendBytes, &png, width, height, 4, rgba, rowBytes) == 0 || png.empty()) {
        return refuse("the picture could not be encoded");
    }
    return writeFileBytes(path, png.data(), png.size(), error);
}

bool writeFileBytes(const std::filesystem::path& path, const uint8_t* bytes, size_t size, std::string* error) {
    const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (file < 0) {
        if (error != nullptr) *error = std::strerror(errno);
        return false;
    }
    int failure = platform::writeAll(file, reinterpret_cast<const char*>(bytes), size) ? 0 : errno;
    if (::close(file) != 0 && failure == 0) failure = errno;
    if (failure == 0) return true;
    ::unlink(path.c_str());
    if (error != nullptr) *error = std::strerror(failure);
    return false;
}

}  // namespace media
