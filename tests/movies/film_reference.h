#pragma once
// ffmpeg's own decode of a test film through libavformat and libavcodec, each
// picture converted as the film state converts it (bilinear, to RGBA), and
// the fixture every film-state test starts from.

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "movies/mpeg_state.h"

namespace vektest {

struct ReferencePicture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;  // RGBA, rows of width * 4 bytes
};

std::vector<ReferencePicture> referenceDecode(const std::vector<uint8_t>& elementary);

// Feeds bytes in random chunks of 1 to maxChunk bytes (a fixed seed).
template <typename Feed>
void feedInChunks(const std::vector<uint8_t>& bytes, size_t maxChunk, uint32_t seed, Feed feed) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<size_t> size(1, maxChunk);
    for (size_t at = 0; at < bytes.size();) {
        const size_t length = std::min(size(random), bytes.size() - at);
        feed(bytes.data() + at, length);
        at += length;
    }
}

// Starts and ends each test with the film state reset, the lock not held.
class FilmStateTest : public ::testing::Test {
protected:
    FilmStateTest();
    ~FilmStateTest() override;
};

}  // namespace vektest
