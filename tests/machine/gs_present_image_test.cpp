// A picture's whole road through the synchronous renderer: GIF packets set up
// and upload an image and point the display at it, and the front end's
// presented frame is that image; the screenshot of it reads back the same.

#include <gtest/gtest.h>
#include <stb_image.h>

#include <atomic>
#include <memory>
#include <vector>

#include "renderer/cpu_backend.h"
#include "gs/front_end.h"
#include "platform/host_clock.h"
#include "runtime/guest_memory.h"
#include "machine/run_loop_screenshot.h"
#include "tests/gs/front_end_test_support.h"
#include "tests/support/temp_dir.h"

namespace {

constexpr uint32_t kSide = 64;
constexpr uint32_t kFramePage = 0x20;  // DBP 0x800 blocks

// RGBA of pixel (x, y) of the uploaded image; alpha varies to show that a
// single circuit shows the picture opaque.
uint32_t imagePixel(uint32_t x, uint32_t y) { return (x * 4) | (y * 4) << 8 | ((x ^ y) * 3) << 16 | (x + y) << 24; }

std::vector<uint8_t> imageBytes() {
    std::vector<uint8_t> bytes;
    for (uint32_t y = 0; y < kSide; ++y)
        for (uint32_t x = 0; x < kSide; ++x)
            for (int b = 0; b < 4; ++b) bytes.push_back(uint8_t(imagePixel(x, y) >> (8 * b)));
    return bytes;
}

class PresentImageTest : public ::testing::Test {
protected:
    PresentImageTest() { gs->attach(vram.data(), uint32_t(vram.size()), &privileged, &vsync); }

    // The A+D set-up and the IMAGE data of one 64 x 64 PSMCT32 upload to
    // (0, 0) of a buffer at page 0x20, width 64; then, in a packet of its own,
    // DISPFB1 and DISPLAY1 showing that buffer at 64 x 64.
    void sendPackets() {
        GifPacket upload;
        upload.tag(4, 0, 1, 0xE)
            .ad(0x50, uint64_t(kFramePage * 32) << 32 | uint64_t(1) << 48 | uint64_t(kPSMCT32) << 56)
            .ad(0x51, 0)
            .ad(0x52, uint64_t(kSide) | uint64_t(kSide) << 32)
            .ad(0x53, 0);
        const std::vector<uint8_t> image = imageBytes();
        upload.tag(uint32_t(image.size() / 16), 2, 0, 0).raw(image);
        gs->parseGifPacket(upload.data(), upload.size());

        GifPacket display;
        display.tag(2, 0, 1, 0xE, true)
            .ad(0x59, uint64_t(kFramePage) | uint64_t(1) << 9 | uint64_t(kPSMCT32) << 15)
            .ad(0x5A, uint64_t(kSide - 1) << 32 | uint64_t(kSide - 1) << 44);  // DW 63, DH 63: 64 x 64
        gs->parseGifPacket(display.data(), display.size());
        privileged.store(kGsPmode, 1);  // read circuit 1
    }

    std::vector<uint8_t> vram = std::vector<uint8_t>(GSFrontEnd::kVramBytes);
    GsPrivilegedRegisters privileged;
    std::atomic<uint64_t> vsync{0};
    std::unique_ptr<GSFrontEnd> gs = std::make_unique<GSFrontEnd>(std::make_unique<GSCpuBackend>());
};

TEST_F(PresentImageTest, UploadedImageIsThePresentedFrameAndItsScreenshot) {
    sendPackets();
    gs->presentFrame();
    std::vector<uint8_t> picture;
    uint32_t width = 0, height = 0, frameBase = 0;
    ASSERT_TRUE(gs->fetchPresentedFrame(picture, &width, &height, &frameBase, nullptr, nullptr));
    EXPECT_EQ(width, kSide);
    EXPECT_EQ(height, kSide);
    EXPECT_EQ(frameBase, kFramePage);
    ASSERT_EQ(picture.size(), size_t(kSide) * kSide * 4);
    size_t wrong = 0;
    for (uint32_t y = 0; y < kSide; ++y)
        for (uint32_t x = 0; x < kSide; ++x) {
            const uint8_t* p = picture.data() + (y * kSide + x) * 4;
            const uint32_t expected = (imagePixel(x, y) & 0xFFFFFF) | 0xFF000000u;
            if ((p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24) != expected) ++wrong;
        }
    EXPECT_EQ(wrong, 0u);

    vektest::TempDir dir;
    ScreenshotSettings settings;
    settings.prefix = (dir.path() / "shot").string();
    std::atomic<uint32_t> requested{1};
    platform::RealHostClock clock;
    Screenshots screenshots(settings, clock, requested);
    screenshots.onPicture(picture, width, height, frameBase, nullptr);
    screenshots.finishWriting();
    int w = 0, h = 0, channels = 0;
    stbi_uc* png = stbi_load((dir.path() / "shot_01.png").c_str(), &w, &h, &channels, 4);
    ASSERT_NE(png, nullptr);
    EXPECT_EQ(w, int(kSide));
    EXPECT_EQ(h, int(kSide));
    EXPECT_EQ(std::vector<uint8_t>(png, png + picture.size()), picture);
    stbi_image_free(png);
}

}  // namespace
