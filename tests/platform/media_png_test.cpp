/*
 * Writes small pictures as PNG files and reads them back, checking the file header and the decoded
 * pixels separately. Bad sizes, a null picture and a folder that does not exist must make the
 * writer return false.
 */
#include "platform/media_png.h"

#include <gtest/gtest.h>
#include <stb_image.h>

#include <vector>

#include "tests/platform/png_check.h"
#include "tests/support/temp_dir.h"

namespace {

TEST(MediaPng, WritesTheSizeAndPixelsOfARowSpacedPicture) {
    const vektest::TempDir dir;
    // 3 x 2 pixels in rows of 16 bytes (4 bytes of padding each).
    std::vector<uint8_t> rgba(16 * 2, 0xEE);
    // Only bytes 0 to 11 of each row are set; bytes 12 to 15 keep 0xEE, which would show up in the
    // result if padding were taken for pixels.
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 3; ++x) {
            uint8_t* pixel = &rgba[y * 16 + x * 4];
            pixel[0] = static_cast<uint8_t>(10 * x);
            pixel[1] = static_cast<uint8_t>(100 + y);
            pixel[2] = 7;
            pixel[3] = 255;
        }
    }
    const auto path = dir / "shot_01.png";
    ASSERT_TRUE(media::writePngRgba(path, rgba.data(), 3, 2, 16));

    const vektest::PngFacts facts = vektest::readPngFacts(path);
    EXPECT_TRUE(facts.signatureOk);
    EXPECT_TRUE(facts.headerChunkFirst);
    EXPECT_EQ(facts.width, 3u);
    EXPECT_EQ(facts.height, 2u);

    int width = 0, height = 0, channels = 0;
    stbi_uc* pixels = stbi_load(path.c_str(), &width, &height, &channels, 4);
    ASSERT_NE(pixels, nullptr);
    // The decoded rows have no padding, so this pixel starts at (1 * 3 + 2) * 4 = 20, against 1 *
    // 16 + 2 * 4 = 24 in the source. Red is 10 * 2.
    EXPECT_EQ(pixels[(1 * 3 + 2) * 4 + 0], 20);  // x 2, y 1: padding skipped
    EXPECT_EQ(pixels[(1 * 3 + 2) * 4 + 1], 101);
    stbi_image_free(pixels);
}

TEST(MediaPng, RefusesBadSizesAndUnwritablePaths) {
    const vektest::TempDir dir;
    const std::vector<uint8_t> rgba(64, 0);
    EXPECT_FALSE(media::writePngRgba(dir / "a.png", rgba.data(), 0, 2));
    // Four pixels need 16 bytes, more than the row spacing of 8.
    EXPECT_FALSE(media::writePngRgba(dir / "b.png", rgba.data(), 4, 2, 8));  // rows overlap
    EXPECT_FALSE(media::writePngRgba(dir / "c.png", nullptr, 2, 2));
    EXPECT_FALSE(media::writePngRgba(dir / "missing-folder" / "d.png", rgba.data(), 2, 2));
}

}  // namespace
