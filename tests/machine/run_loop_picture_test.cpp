/*
 * Checks the steps that bring a picture to the window: fitting a 4:3 rectangle into the window,
 * copying the picture into a staging buffer of fixed size, and filling a buffer with magenta. The
 * staging tests use pictures whose pixels carry their own position, so a wrong row or column shows
 * in the bytes.
 */
#include "machine/run_loop_picture.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct LetterboxCase {
    int windowWidth, windowHeight;
    float x, y, width, height;
};

TEST(Letterbox, KeepsFourByThreeCentredInAnyWindow) {
    const LetterboxCase cases[] = {
        {640, 448, 21.333f, 0.0f, 597.333f, 448.0f},     // the standard window: bars left and right
        {1061, 448, 231.833f, 0.0f, 597.333f, 448.0f},   // widescreen 2
        {640, 480, 0.0f, 0.0f, 640.0f, 480.0f},          // exactly 4:3
        {640, 1000, 0.0f, 260.0f, 640.0f, 480.0f},       // tall: bars above and below
    };
    // The tighter side sets the size: at 640 x 448 the width is 448 * 4 / 3 = 597.333, and half of
    // the remaining 42.667 is the left bar.
    for (const LetterboxCase& c : cases) {
        const media::Rect rect = letterboxRect(c.windowWidth, c.windowHeight);
        SCOPED_TRACE(testing::Message() << c.windowWidth << "x" << c.windowHeight);
        EXPECT_NEAR(rect.x, c.x, 0.01f);
        EXPECT_NEAR(rect.y, c.y, 0.01f);
        EXPECT_NEAR(rect.width, c.width, 0.01f);
        EXPECT_NEAR(rect.height, c.height, 0.01f);
    }
}

std::vector<uint8_t> numberedPicture(uint32_t width, uint32_t height) {
    std::vector<uint8_t> picture(size_t(width) * height * 4);
    for (uint32_t row = 0; row < height; ++row) {
        for (uint32_t column = 0; column < width; ++column) {
            uint8_t* pixel = &picture[(size_t(row) * width + column) * 4];
            // One byte holds only the low part of the row, so 511 reads as 255; the column has two
            // bytes, and 639 is 127 and 2.
            pixel[0] = uint8_t(row);
            pixel[1] = uint8_t(column);
            pixel[2] = uint8_t(column >> 8);
            pixel[3] = 0xAA;
        }
    }
    return picture;
}

// Rows are kPictureRowBytes apart here, whatever the source picture's width.
const uint8_t* stagedPixel(const std::vector<uint8_t>& staging, uint32_t row, uint32_t column) {
    return &staging[size_t(row) * media::kPictureRowBytes + size_t(column) * 4];
}

TEST(Staging, CutsAPictureLargerThan640By512) {
    const std::vector<uint8_t> picture = numberedPicture(700, 520);
    // The wrong starting size shows that the copy resizes the buffer itself.
    std::vector<uint8_t> staging(7, 0xFF);
    copyPictureToStaging(picture, 700, 520, staging);
    ASSERT_EQ(staging.size(), media::kPictureBytes);
    EXPECT_EQ(stagedPixel(staging, 511, 639)[0], uint8_t(511));
    EXPECT_EQ(stagedPixel(staging, 511, 639)[1], uint8_t(639));
    EXPECT_EQ(stagedPixel(staging, 511, 639)[2], uint8_t(639 >> 8));
    EXPECT_EQ(stagedPixel(staging, 3, 5)[1], 5);
}

TEST(Staging, ZeroesWhatASmallerPictureLeavesAndStopsAtAShortBuffer) {
    std::vector<uint8_t> picture = numberedPicture(320, 10);
    picture.resize(picture.size() - 1);  // the last row is one byte short
    // Old 0xFF bytes would show wherever the copy failed to clear.
    std::vector<uint8_t> staging(media::kPictureBytes, 0xFF);
    copyPictureToStaging(picture, 320, 10, staging);
    EXPECT_EQ(stagedPixel(staging, 8, 319)[3], 0xAA);
    EXPECT_EQ(stagedPixel(staging, 9, 0)[3], 0);    // the short row is not copied
    EXPECT_EQ(stagedPixel(staging, 0, 320)[3], 0);  // beside the picture
    EXPECT_EQ(stagedPixel(staging, 100, 0)[3], 0);  // below it
}

TEST(Staging, MagentaIsOpaque) {
    std::vector<uint8_t> rgba;
    fillMagenta(rgba, 2, 1);
    EXPECT_EQ(rgba, (std::vector<uint8_t>{255, 0, 255, 255, 255, 0, 255, 255}));
}

}  // namespace
