// The frame capture step: thumbnails, folding of equal and dark pictures,
// the black-screen marks and the freeze of the ring.

#include <gtest/gtest.h>

#include <vector>

#include "diag/frame_capture.h"

namespace {

using BlackBox::FrameCapture;

std::vector<uint8_t> filled(int width, int height, uint8_t r, uint8_t g, uint8_t b) {
    std::vector<uint8_t> picture(size_t(width) * height * 4);
    for (size_t i = 0; i < picture.size(); i += 4) {
        picture[i] = r;
        picture[i + 1] = g;
        picture[i + 2] = b;
        picture[i + 3] = 255;
    }
    return picture;
}

BlackBoxConfig smallRing() {
    BlackBoxConfig config;
    config.imagesInRam = 8;
    return config;
}

TEST(FrameCapture, ThumbnailIsThePointSampleAtEachCellsCentre) {
    FrameCapture capture(smallRing());
    // A 624 x 468 picture: each thumbnail sample is pixel (2i, 2j) + (1, 1).
    std::vector<uint8_t> picture(624 * 468 * 4);
    for (int y = 0; y < 468; ++y) {
        for (int x = 0; x < 624; ++x) {
            uint8_t* p = &picture[(size_t(y) * 624 + x) * 4];
            p[0] = uint8_t(x);
            p[1] = uint8_t(y);
            p[2] = uint8_t(x ^ y);
        }
    }
    capture.captureFrame(picture.data(), 624, 468, 0.0, nullptr);
    ASSERT_EQ(capture.thumbnailsWritten.load(), 1u);
    const uint8_t* t = capture.thumbnail(0);
    for (const auto& [i, j] : {std::pair{0, 0}, {5, 7}, {311, 233}, {100, 200}}) {
        const uint8_t* s = t + (size_t(j) * 312 + i) * 3;
        EXPECT_EQ(s[0], uint8_t(2 * i + 1));
        EXPECT_EQ(s[1], uint8_t(2 * j + 1));
        EXPECT_EQ(s[2], uint8_t((2 * i + 1) ^ (2 * j + 1)));
    }
    EXPECT_EQ(capture.record(0).frame, 1u);
    EXPECT_FALSE(capture.record(0).dark);
}

TEST(FrameCapture, StillAndDarkPicturesFoldIntoOneRecord) {
    FrameCapture capture(smallRing());
    const std::vector<uint8_t> still = filled(64, 48, 200, 10, 10);
    // Ten seconds of one picture at 60 frames a second: captures at 25 a second.
    for (int frame = 0; frame < 600; ++frame) capture.captureFrame(still.data(), 64, 48, frame / 60.0, nullptr);
    EXPECT_EQ(capture.thumbnailsWritten.load(), 1u);
    EXPECT_NEAR(capture.record(0).repeats, 250, 2);
    EXPECT_EQ(capture.longestFrameGap.load(), 1.0f / 60.0f);

    const std::vector<uint8_t> darkA = filled(64, 48, 5, 5, 5);
    const std::vector<uint8_t> darkB = filled(64, 48, 0, 19, 0);
    capture.captureFrame(darkA.data(), 64, 48, 11.0, nullptr);
    capture.captureFrame(darkB.data(), 64, 48, 11.1, nullptr);
    EXPECT_EQ(capture.thumbnailsWritten.load(), 2u);
    EXPECT_TRUE(capture.record(1).dark);
    EXPECT_EQ(capture.record(1).repeats, 2);
    EXPECT_EQ(capture.screen.blackSince.load(), 11.0);
    capture.captureFrame(still.data(), 64, 48, 11.2, nullptr);
    EXPECT_EQ(capture.screen.blackSince.load(), 0.0);
    EXPECT_TRUE(capture.screen.nonDarkSeen.load());
}

TEST(FrameCapture, FramesWithoutPictureAndAFrozenRingStillCount) {
    FrameCapture capture(smallRing());
    capture.captureFrame(nullptr, 0, 0, 5.0, nullptr);
    EXPECT_EQ(capture.longestFrameGap.load(), 0.0f);  // the first frame has no gap
    EXPECT_TRUE(capture.screen.nonDarkSeen.load());   // over 2 s without any picture

    FrameCapture dark(smallRing());
    const std::vector<uint8_t> black = filled(16, 16, 0, 0, 0);
    dark.captureFrame(black.data(), 16, 16, 1.0, nullptr);
    dark.captureFrame(nullptr, 0, 0, 2.5, nullptr);  // only 1.5 s later
    EXPECT_EQ(dark.screen.blackSince.load(), 1.0);
    EXPECT_FALSE(dark.screen.nonDarkSeen.load());

    dark.freeze();
    const std::vector<uint8_t> red = filled(16, 16, 255, 0, 0);
    dark.captureFrame(red.data(), 16, 16, 3.0, nullptr);
    EXPECT_EQ(dark.thumbnailsWritten.load(), 1u);
    EXPECT_EQ(dark.record(0).repeats, 1);
    EXPECT_EQ(dark.framesShown.load(), 3u);
    dark.unfreeze();
    dark.captureFrame(red.data(), 16, 16, 4.0, nullptr);
    EXPECT_EQ(dark.thumbnailsWritten.load(), 2u);
}

// A sentinel that reports live flicker on the frames asked.
class FlickerUntil final : public BlackBox::FrameWatcher {
public:
    explicit FlickerUntil(uint64_t lastFrame) : lastFrame_(lastFrame) {}
    bool checkFrame(const uint8_t*, int, int, uint64_t frame, double) override { return frame <= lastFrame_; }
    bool watchesBlack() const override { return true; }

private:
    uint64_t lastFrame_;
};

TEST(FrameCapture, LiveFlickerCapturesEveryFrameUntilTheHoldEnds) {
    FrameCapture capture(smallRing());
    FlickerUntil sentinel(3);
    const std::vector<uint8_t> a = filled(16, 16, 255, 0, 0);
    const std::vector<uint8_t> b = filled(16, 16, 0, 0, 255);
    // 100 frames a second, alternating pictures; flicker on frames 1 to 3.
    int frame = 0;
    for (; frame < 100; ++frame) capture.captureFrame(frame % 2 ? b.data() : a.data(), 16, 16, frame * 0.01, &sentinel);
    // Inside the hold (to 1.02 s) every frame is a new picture: 100 records.
    EXPECT_EQ(capture.thumbnailsWritten.load(), 100u);
    for (; frame < 200; ++frame) capture.captureFrame(frame % 2 ? b.data() : a.data(), 16, 16, frame * 0.01, &sentinel);
    EXPECT_LT(capture.thumbnailsWritten.load(), 100u + 30u);  // back to 25 a second
}

}  // namespace
