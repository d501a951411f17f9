/*
 * Checks how a picture is laid out in guest memory: in columns 16 pixels wide, one whole column
 * after another, with the height padded to a multiple of 16. The tests work out sizes, write a 300
 * x 200 picture and read single pixels back, and try an address that has no host memory behind it.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "movies/picture_layout.h"

namespace {

using ps2_stubs::guestPictureBytes;
using ps2_stubs::writeGuestPicture;

// A column's row takes 64 bytes. With a padded height of 208, pixel (17, 3) lies in column 1 at
// (208 + 3) * 64 + 4 = 13508 bytes from the base.
uint32_t pixelAt(const std::vector<uint8_t>& memory, uint32_t base, int x, int y, int paddedHeight) {
    uint32_t value = 0;
    std::memcpy(&value, memory.data() + base + ((x / 16) * paddedHeight + y) * 64 + (x % 16) * 4, 4);
    return value;
}

TEST(GuestPictureLayout, SizesInColumnsAndPaddedRows) {
    EXPECT_EQ(guestPictureBytes(720, 480), 45u * 480u * 64u);
    // 300 pixels need 19 columns (18.75 rounded up) and 200 rows are padded to 208.
    EXPECT_EQ(guestPictureBytes(300, 200), 19u * 208u * 64u);
    EXPECT_EQ(ps2_stubs::guestPictureMacroblocks(320, 240), 300u);
    EXPECT_EQ(guestPictureBytes(0, 240), 0u);
}

TEST(GuestPictureLayout, ThreeHundredByTwoHundredFillsNineteenColumnsWithPadding) {
    const int width = 300, height = 200, padded = 208;
    std::vector<uint8_t> pixels(size_t(width) * height * 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            uint8_t* p = &pixels[(size_t(y) * width + x) * 4];
            // The source alpha is 0xFF while the expected pixels carry 0x80, so the test shows
            // that alpha is set by the writer and not copied.
            p[0] = uint8_t(x), p[1] = uint8_t(y), p[2] = uint8_t(x ^ y), p[3] = 0xFF;
        }
    }
    // The 0xEE fill tells untouched bytes from padding, which is written as black with alpha 0x80.
    std::vector<uint8_t> rdram(0x2000000, 0xEE);
    const uint32_t base = 0x100000;
    writeGuestPicture(rdram.data(), base, width, height, pixels.data());
    struct Case {
        int x, y;
        uint32_t expected;
    };
    const Case cases[] = {
        {0, 0, 0x80000000u},
        {17, 3, 0x80000000u | (uint32_t(17 ^ 3) << 16) | (3u << 8) | 17u},
        {299, 199, 0x80000000u | (uint32_t((299 & 0xFF) ^ 199) << 16) | (199u << 8) | (299u & 0xFF)},
        {300, 10, 0x80000000u},  // right of the width in the last column
        {303, 0, 0x80000000u},
        {5, 200, 0x80000000u},  // below the height
        {303, 207, 0x80000000u},
    };
    for (const Case& c : cases) EXPECT_EQ(pixelAt(rdram, base, c.x, c.y, padded), c.expected) << c.x << "," << c.y;
    // Nothing past the layout's last byte.
    EXPECT_EQ(rdram[base + guestPictureBytes(width, height)], 0xEE);
    EXPECT_EQ(rdram[base - 1], 0xEE);
}

TEST(GuestPictureLayout, RowsWithoutHostMemoryAreSkipped) {
    // The scratchpad is not published in this test: rows there are skipped, nothing is written.
    std::vector<uint8_t> rdram(0x2000000, 0);
    writeGuestPicture(rdram.data(), 0x70000000, 16, 16, nullptr);
    // 1024 bytes is the size of the whole 16 x 16 picture, 16 rows of 64 bytes.
    for (size_t i = 0; i < 1024; ++i) ASSERT_EQ(rdram[i], 0);
}

}  // namespace
