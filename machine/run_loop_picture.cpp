/*
 * Places a picture of any size into the fixed-size staging buffer and works out where the window
 * shows it; the functions keep no state between calls.
 */
#include "machine/run_loop_picture.h"

#include <algorithm>
#include <cstring>

media::Rect letterboxRect(int windowWidth, int windowHeight) {
    const float width = float(windowWidth);
    const float height = float(windowHeight);
    // A 1920 x 1080 window gives min(1440, 1080) = 1080 high and 1440 wide, so x is 240 and y is
    // 0.
    const float pictureHeight = std::min(width * 3.0f / 4.0f, height);
    const float pictureWidth = pictureHeight * 4.0f / 3.0f;
    return media::Rect{(width - pictureWidth) / 2.0f, (height - pictureHeight) / 2.0f, pictureWidth, pictureHeight};
}

void copyPictureToStaging(const std::vector<uint8_t>& picture, uint32_t width, uint32_t height,
                          std::vector<uint8_t>& staging) {
    staging.assign(media::kPictureBytes, 0);
    const size_t rowBytes = size_t(std::min<uint32_t>(width, media::kPictureWidth)) * 4;
    const uint32_t rows = std::min<uint32_t>(height, media::kPictureHeight);
    for (uint32_t row = 0; row < rows; ++row) {
        const size_t from = size_t(row) * width * 4;
        const size_t to = size_t(row) * media::kPictureRowBytes;
        // Tested before each copy, so a picture shorter than its stated size is never read past
        // its end; the rows not reached stay zero.
        if (from + rowBytes > picture.size() || to + rowBytes > staging.size()) break;
        std::memcpy(staging.data() + to, picture.data() + from, rowBytes);
    }
}

void fillMagenta(std::vector<uint8_t>& rgba, uint32_t width, uint32_t height) {
    rgba.resize(size_t(width) * height * 4);
    for (size_t at = 0; at < rgba.size(); at += 4) {
        rgba[at + 0] = 255;
        rgba[at + 1] = 0;
        rgba[at + 2] = 255;
        rgba[at + 3] = 255;
    }
}
