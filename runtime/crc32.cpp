/*
 * Streams a file through zlib's CRC-32 in 16 KB chunks, so memory use does not grow with the file.
 */
#include "runtime/crc32.h"

#include <zlib.h>

#include <cstdio>
#include <vector>

namespace {
constexpr size_t kChunkSize = 0x4000;
}

bool computeFileCrc32(const std::string& path, uint32_t& crc) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return false;

    std::vector<unsigned char> chunk(kChunkSize);
    uLong running = ::crc32(0L, Z_NULL, 0);
    size_t got = 0;
    while ((got = std::fread(chunk.data(), 1, chunk.size(), file)) > 0) {
        running = ::crc32(running, chunk.data(), static_cast<uInt>(got));
    }
    // fread gives 0 both at the end and on an error; ferror tells them apart, and must be asked
    // before fclose.
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) return false;
    crc = static_cast<uint32_t>(running);
    return true;
}
