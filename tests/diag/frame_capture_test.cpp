// The frame capture step: thumbnails, folding of equal and dark pictures,
// the black-screen marks and the freeze of the ring.

#include <gtest/gtest.h>

#include <cstring>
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

// The plain point sample and dark test, sample by sample, that the capture's
// vector loop must equal byte for byte.
std::vector<uint8_t> referenceThumbnail(const std::vector<uint8_t>& rgba, int width, int height, int w, int h,
                                        bool& dark) {
    std::vector<uint8_t> out;
    int bright = 0;
    for (int j = 0; j < h; ++j) {
        for (int i = 0; i < w; ++i) {
            const uint8_t* p = &rgba[(size_t(height * (2 * j + 1) / (2 * h)) * width + width * (2 * i + 1) / (2 * w)) * 4];
            out.insert(out.end(), p, p + 3);
            bright += p[0] + p[1] + p[2] > 60;
        }
    }
    dark = bright * 500 <= w * h;
    return out;
}

TEST(FrameCapture, ThumbnailEqualsThePlainPointSampleAtEachCellsCentre) {
    // Thumbnail widths with every tail length of the vector loop, and
    // pictures whose bright samples sit just on either side of the dark line.
    for (const int thumbnailWidth : {312, 7, 6, 5, 2, 1}) {
        for (const int brightSamples : {0, 146, 147, 5000}) {
            BlackBoxConfig config;
            config.imagesInRam = 4;
            config.thumbnailWidth = thumbnailWidth;
            const int w = thumbnailWidth, h = 234;
            FrameCapture capture(config);
            std::vector<uint8_t> picture(640 * 448 * 4);
            uint32_t seed = 12345;
            for (uint8_t& byte : picture) {
                seed = seed * 1103515245 + 12345;
                byte = uint8_t((seed >> 16) % 21);  // sums of at most 60: none bright
            }
            // Make the first brightSamples samples bright (R 61).
            int made = 0;
            for (int j = 0; j < h && made < brightSamples; ++j) {
                for (int i = 0; i < w && made < brightSamples; ++i, ++made) {
                    picture[(size_t(448 * (2 * j + 1) / (2 * h)) * 640 + 640 * (2 * i + 1) / (2 * w)) * 4] = 61;
                }
            }
            bool dark = false;
            const std::vector<uint8_t> expected = referenceThumbnail(picture, 640, 448, w, h, dark);
            capture.captureFrame(picture.data(), 640, 448, 0.0, nullptr);
            ASSERT_EQ(capture.thumbnailsWritten.load(), 1u);
            EXPECT_EQ(std::memcmp(capture.thumbnail(0), expected.data(), expected.size()), 0) << w << " " << brightSamples;
            EXPECT_EQ(capture.record(0).dark, dark) << w << " " << brightSamples;
            // Nothing is written past the thumbnail: the next slot is still zero.
            EXPECT_EQ(capture.thumbnail(1)[0], 0);
        }
    }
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
