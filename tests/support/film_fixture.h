#pragma once
// Test films made by the ffmpeg program: its testsrc2 source encoded as an
// MPEG-2 video elementary stream, kept per process so each size is made once.

#include <cstdint>
#include <vector>

namespace vektest {

struct FilmSpec {
    int width = 320;
    int height = 240;
    int picturesPerSecond = 25;  // an integer rate, or 30000/1001 with ntsc
    bool ntsc = false;           // 29.97 pictures a second
    int pictures = 12;
    bool bFrames = true;
};

// The elementary stream's bytes; fails the test (empty) when ffmpeg cannot make it.
const std::vector<uint8_t>& testFilm(const FilmSpec& spec);

}  // namespace vektest
