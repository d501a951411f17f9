/*
 * Loads a whole PNG file into memory and picks its signature, first chunk type and size from fixed
 * offsets, for tests to compare.
 */
#pragma once
// Reads back the facts a PNG written by the media layer must show.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace vektest {

struct PngFacts {
    bool signatureOk = false;
    bool headerChunkFirst = false;
    uint32_t width = 0;
    uint32_t height = 0;
};

// The caller must make sure that at + 3 lies inside bytes, as nothing is checked here. Bytes 00 00
// 01 40 give 320.
inline uint32_t readBigEndian32(const std::vector<uint8_t>& bytes, std::size_t at) {
    return (uint32_t{bytes[at]} << 24) | (uint32_t{bytes[at + 1]} << 16) | (uint32_t{bytes[at + 2]} << 8) |
           uint32_t{bytes[at + 3]};
}

inline PngFacts readPngFacts(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    PngFacts facts;
    // The last field read ends at byte 20 + 4 = 24. A shorter or unreadable file keeps the
    // defaults: false and 0.
    if (bytes.size() < 24) return facts;
    const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    facts.signatureOk = std::equal(std::begin(signature), std::end(signature), bytes.begin());
    facts.headerChunkFirst = bytes[12] == 'I' && bytes[13] == 'H' && bytes[14] == 'D' && bytes[15] == 'R';
    facts.width = readBigEndian32(bytes, 16);
    facts.height = readBigEndian32(bytes, 20);
    return facts;
}

}  // namespace vektest
