/*
 * Checks how the front end turns the backend's display capture into a picture, and what a frame
 * end does. presentFrame passes the display registers to the backend and keeps the capture;
 * fetchPresentedFrame then copies it out in tightly packed rows, or answers false with empty
 * output. The last test covers onFrameEnd, which ends the backend's frame and also serves a
 * pending video memory dump.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "gs/front_end.h"
#include "runtime/guest_memory.h"
#include "tests/gs/front_end_test_support.h"
#include "tests/support/temp_dir.h"

namespace {

class PictureTest : public RecordingFrontEndTest {
protected:
    // A 640 x 512 capture whose used width x height pixels hold (x, y, 1, 2).
    static GSDisplayImage capture(uint32_t width, uint32_t height) {
        GSDisplayImage image;
        // Fills everything with 0xEE first, so that a copy which strays outside the used area
        // shows up as wrong pixels.
        image.pixels.assign(size_t(GSDisplayImage::kStrideBytes) * GSDisplayImage::kRows, 0xEE);
        for (uint32_t y = 0; y < height; ++y) {
            for (uint32_t x = 0; x < width; ++x) {
                uint8_t* pixel = image.pixels.data() + y * GSDisplayImage::kStrideBytes + x * 4;
                // Coordinates keep only their low byte, so x = 511 is stored as 255; the
                // comparisons mask with 0xFF to match.
                pixel[0] = uint8_t(x);
                pixel[1] = uint8_t(y);
                pixel[2] = 1;
                pixel[3] = 2;
            }
        }
        image.width = width;
        image.height = height;
        image.displayFbp = 0x70;
        image.shownFbp = 0x71;
        image.flag = 3;
        return image;
    }
};

TEST_F(PictureTest, CaptureOf512By448ComesBackIn2048ByteRows) {
    backend->captureImage = capture(512, 448);
    gs->presentFrame();
    // Drawing has to be flushed and synchronised before the capture, otherwise the picture could
    // miss primitives still queued.
    EXPECT_EQ(backend->names(), (std::vector<std::string>{"flushDrawing", "syncPoint", "captureDisplay"}));
    EXPECT_EQ(backend->calls[1].argument, 2u);

    std::vector<uint8_t> out;
    uint32_t width = 0, height = 0, sourceA = 0, sourceB = 0;
    uint8_t flag = 0;
    ASSERT_TRUE(gs->fetchPresentedFrame(out, &width, &height, &sourceA, &sourceB, &flag));
    EXPECT_EQ((std::vector<uint32_t>{width, height, sourceA, sourceB, flag}),
              (std::vector<uint32_t>{512, 448, 0x70, 0x71, 3}));
    ASSERT_EQ(out.size(), size_t(2048) * 448);
    // The capture's rows are 640 * 4 = 2560 bytes apart and the output's 512 * 4 = 2048. Copying
    // without repacking would still get row 0 right, so later rows and the far corner are sampled
    // too.
    for (uint32_t y : {0u, 1u, 300u, 447u}) {
        for (uint32_t x : {0u, 200u, 511u}) {
            const uint8_t* pixel = out.data() + size_t(y) * 2048 + x * 4;
            EXPECT_EQ((std::vector<uint32_t>{pixel[0], pixel[1], pixel[2], pixel[3]}),
                      (std::vector<uint32_t>{x & 0xFF, y & 0xFF, 1, 2}))
                << x << "," << y;
        }
    }
    // The optional outputs may be null.
    EXPECT_TRUE(gs->fetchPresentedFrame(out, &width, &height, nullptr, nullptr, nullptr));
}

TEST_F(PictureTest, SnapshotCarriesTheDisplayRegistersAndBothFrames) {
    privileged.store(kGsPmode, 0x21);
    privileged.store(kGsSmode2, 3);
    privileged.store(kGsDispfb2, 0x1400);
    privileged.store(kGsDisplay2, 0xDF9FF0000000ull);
    privileged.store(kGsBgcolor, 0x123456);
    vsync.store(77);
    // FRAME holds the base pointer in its low bits, the width from bit 16, the format from bit 24
    // and the write mask from bit 32.
    gs->writeRegisterLocked(kGsRegFrame1, 0x40 | (uint64_t(10) << 16) | (uint64_t(2) << 24));
    gs->writeRegisterLocked(kGsRegFrame2, 0x50 | (uint64_t(0xFF) << 32));
    gs->presentFrame();
    ASSERT_EQ(backend->snapshots.size(), 1u);
    const GSDisplaySnapshot& s = backend->snapshots[0];
    EXPECT_EQ(s.pmode, 0x21u);
    EXPECT_EQ(s.smode2, 3u);
    EXPECT_EQ(s.dispfb2, 0x1400u);
    EXPECT_EQ(s.display2, 0xDF9FF0000000ull);
    EXPECT_EQ(s.bgcolor, 0x123456u);
    EXPECT_EQ(s.vsyncCount, 77u);
    EXPECT_EQ((std::vector<uint32_t>{s.frame1.fbp, s.frame1.fbw, s.frame1.psm}), (std::vector<uint32_t>{0x40, 10, 2}));
    EXPECT_EQ((std::vector<uint32_t>{s.frame2.fbp, s.frame2.fbmsk}), (std::vector<uint32_t>{0x50, 0xFF}));
    EXPECT_EQ(s.source.valid, 0);
}

TEST_F(PictureTest, NoPictureWhenTheCaptureIsEmptyOrTooShortOrNothingIsBound) {
    std::vector<uint8_t> out(10, 1);
    uint32_t width = 9, height = 9;
    // Nothing has been presented yet. Failure must also clear what the caller passed in: the ten
    // old bytes and both sizes of 9.
    EXPECT_FALSE(gs->fetchPresentedFrame(out, &width, &height, nullptr, nullptr, nullptr));
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(width + height, 0u);

    // A capture whose last row would lie past its bytes is refused whole.
    GSDisplayImage shortImage = capture(640, 10);
    // Ten rows are claimed, but only nine and 100 bytes of the tenth are there, while a 640-pixel
    // row needs 2560.
    shortImage.pixels.resize(size_t(GSDisplayImage::kStrideBytes) * 9 + 100);
    backend->captureImage = shortImage;
    gs->presentFrame();
    out.assign(4, 1);
    EXPECT_FALSE(gs->fetchPresentedFrame(out, &width, &height, nullptr, nullptr, nullptr));
    EXPECT_TRUE(out.empty());

    backend->captureImage = capture(0, 0);
    gs->presentFrame();
    EXPECT_FALSE(gs->fetchPresentedFrame(out, &width, &height, nullptr, nullptr, nullptr));

    GSFrontEnd unbound(std::make_unique<RecordingBackend>());
    unbound.presentFrame();
    EXPECT_FALSE(unbound.fetchPresentedFrame(out, &width, &height, nullptr, nullptr, nullptr));
}

TEST_F(PictureTest, FrameEndEndsTheRendererFrameAndServesAVramDumpRequest) {
    gs->onFrameEnd();
    EXPECT_EQ(backend->names(), (std::vector<std::string>{"endFrame"}));

    backend->forget();
    vektest::TempDir folder;
    const std::string prefix = (folder / "shot").string();
    setenv("VEK_FOTO", prefix.c_str(), 1);
    testing::internal::CaptureStdout();
    // The request is a global flag that onFrameEnd must clear, or the following frame ends would
    // write the dump again.
    gsVramDumpRequested.store(true);
    gs->onFrameEnd();
    const std::string printed = testing::internal::GetCapturedStdout();
    unsetenv("VEK_FOTO");
    EXPECT_FALSE(gsVramDumpRequested.load());
    EXPECT_NE(printed.find("[vek] vram: 16 bytes in " + prefix + "_vram"), std::string::npos) << printed;
    EXPECT_EQ(printed.find("NOT written"), std::string::npos) << printed;
    // The dump adds no recorded backend call of its own: only the normal endFrame appears.
    EXPECT_EQ(backend->names(), (std::vector<std::string>{"endFrame"}));

    // A file that cannot be created is reported.
    setenv("VEK_FOTO", (folder / "missing" / "shot").string().c_str(), 1);
    testing::internal::CaptureStdout();
    gsVramDumpRequested.store(true);
    gs->onFrameEnd();
    const std::string failed = testing::internal::GetCapturedStdout();
    unsetenv("VEK_FOTO");
    // The message must name the missing folder, not just the file, so the user can see what to
    // create.
    EXPECT_NE(failed.find(" (NOT written: the folder " + (folder / "missing").string() + " does not exist)\n"),
              std::string::npos)
        << failed;
}

}  // namespace
