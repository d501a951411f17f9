// The picture sentinel against synthetic pictures of 384 x 256 pixels: each
// sample is the mean of four pixels, each region 32 x 32 pixels.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "diag/sentinel.h"

namespace {

// Paints synthetic pictures and feeds them to a sentinel one by one on a made-up clock of 60
// frames a second, so that long episodes need many calls but no real waiting. PictureRun keeps the
// sentinel and the frame number from one show to the next, which makes a test one continuous
// history: the order and number of its pictures decide what is found. Many tests therefore count
// frames exactly, to pin the one on which a finding must appear or an episode must end.
constexpr int kWidth = 384;
constexpr int kHeight = 256;
constexpr double kFrame = 1.0 / 60.0;

struct Picture {
    std::vector<uint8_t> rgba = std::vector<uint8_t>(size_t(kWidth) * kHeight * 4, 255);
    explicit Picture(uint8_t grey = 100) { fill(0, 0, kWidth, kHeight, grey, grey, grey); }
    // x1 and y1 lie just outside the filled area, and nothing checks them against the picture's
    // size. Alpha stays 255. Returning the picture lets calls be chained.
    Picture& fill(int x0, int y0, int x1, int y1, uint8_t r, uint8_t g, uint8_t b) {
        for (int y = y0; y < y1; ++y) {
            for (int x = x0; x < x1; ++x) {
                uint8_t* p = &rgba[(size_t(y) * kWidth + x) * 4];
                p[0] = r;
                p[1] = g;
                p[2] = b;
            }
        }
        return *this;
    }
};

// Feeds pictures one frame apart and keeps every finding.
class PictureRun {
public:
    explicit PictureRun(BlackBoxConfig config = BlackBoxConfig()) : sentinel_(config, nullptr) {}
    // Shows the same picture for the given number of frames and returns the findings of this call
    // alone; history also holds those of earlier calls.
    std::vector<SentinelFinding> show(const Picture& picture, int frames = 1) {
        std::vector<SentinelFinding> all;
        for (int k = 0; k < frames; ++k) {
            SentinelFinding found[8];
            ++frame;
            // The number is raised before the call, so frames count from 1 and the time follows
            // from it: #61 is at 61 / 60 = 1.02 s. At most 8 findings fit, and n says how many
            // were filled in.
            const int n = sentinel_.analyseFrame(picture.rgba.data(), kWidth, kHeight, 0, frame, frame * kFrame, found, 8);
            all.insert(all.end(), found, found + n);
            history.insert(history.end(), found, found + n);
        }
        return all;
    }
    Sentinel& sentinel() { return sentinel_; }
    // Public so that a test calling the sentinel directly can raise it and keep numbers and times
    // in step.
    uint64_t frame = 0;
    std::vector<SentinelFinding> history;

private:
    Sentinel sentinel_;
};

TEST(Sentinel, BlackIsReportedAfterFifteenSecondsAndItsEndOnce) {
    PictureRun run;
    run.show(Picture(), 60);
    EXPECT_TRUE(run.show(Picture(0), 600).empty());  // 10 s
    // Black began with #61, so #960, the 900th black frame, is only 899 / 60 = 14.98 s later. The
    // next one reaches 15.0 s.
    EXPECT_TRUE(run.show(Picture(0), 300).empty());  // 14.98 s
    std::vector<SentinelFinding> found = run.show(Picture(0), 1);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].kind, SentinelFinding::kBlack);
    EXPECT_STREQ(found[0].shortText, "black (100.0% dark) for 15.0 s since #61");
    EXPECT_STREQ(found[0].text,
                 "BLACK: the screen is black or near-black (at least 100.0% of it at brightness 24 or less) for 15.0 s, "
                 "since #61 (1.02 s)");
    // A single brighter frame ends the episode, and the end is a finding of its own.
    found = run.show(Picture(), 1);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].isEnd, 1);
    EXPECT_STREQ(found[0].shortText, "black is over, after 15.0 s");
}

TEST(Sentinel, SamePictureAfterTwentySecondsButNotWhileBlack) {
    PictureRun run;
    // #1200 comes 1199 / 60 = 19.98 s after #1, just short of the limit; #1201 makes it 20.0 s.
    std::vector<SentinelFinding> found = run.show(Picture(), 1200);
    EXPECT_TRUE(found.empty());
    found = run.show(Picture(), 1);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].kind, SentinelFinding::kSamePicture);
    EXPECT_STREQ(found[0].shortText, "same picture for 20.0 s since #1");
    found = run.show(Picture(180), 1);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_STREQ(found[0].shortText, "the picture changes again, after 20.0 s");

    PictureRun black;
    // 1500 frames are 25 s, long enough for a same-picture finding if black did not hold it back.
    // Black itself is reported on the way, so the kind is checked and not the count.
    for (const SentinelFinding& f : black.show(Picture(0), 1500)) EXPECT_NE(f.kind, SentinelFinding::kSamePicture);
}

TEST(Sentinel, FlickerStartsSpreadsAndEnds) {
    PictureRun run;
    Picture a, b;
    b.fill(0, 0, 16, 16, 255, 255, 255);  // a quarter of region 0 blinks white
    std::vector<SentinelFinding> found;
    // The last picture here is a (k = 14), so the b that follows keeps the alternation unbroken. A
    // change that comes back takes three pictures to see: the 3rd gives the first, the 16th the
    // 14th.
    for (int k = 0; k < 15; ++k) EXPECT_TRUE(run.show(k % 2 ? b : a).empty()) << k;
    found = run.show(b);  // the 16th picture: 14 of the last 16 frames
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].kind, SentinelFinding::kFlicker);
    EXPECT_EQ(found[0].regions, 1);
    EXPECT_STREQ(found[0].text,
                 "FLICKER: 1 region changes every other frame and comes back, in 14+ of the last 16 frames, since about "
                 "#1 (0.02 s): top left (x 0-8%, y 0-12%; pixels 0-31 x 0-31 of 384x256)");
    EXPECT_STREQ(found[0].shortText, "flicker every other frame, 1 region, mostly top left, since #1");
    // The right edge as a share of the width: one region of twelve, 32 / 384.
    EXPECT_FLOAT_EQ(found[0].area[2], 1.0f / 12);

    // A second region, far away, starts blinking too: the finding again, spread.
    Picture a2 = a, b2 = b;
    // Column 352 / 32 = 11 and row 224 / 32 = 7, the corner opposite region 0.
    b2.fill(352, 224, 368, 240, 255, 255, 255);
    bool spread = false;
    // k = 0 shows b2 straight after b, so region 0 stands still for one frame; that must not end
    // the episode. The loop stops at the first finding that tells of the spread.
    for (int k = 0; k < 20 && !spread; ++k) {
        for (const SentinelFinding& f : run.show(k % 2 ? a2 : b2)) {
            spread = spread || std::string(f.text).starts_with("FLICKER (it spread): 2 regions change every other frame and "
                                                               "come back");
        }
    }
    EXPECT_TRUE(spread);

    int quietFrames = 0;
    std::vector<SentinelFinding> end;
    // The limit of 30 stops the loop if no end is reported, and the size check below then fails.
    while (end.empty() && quietFrames < 30) {
        end = run.show(a);
        ++quietFrames;
    }
    ASSERT_EQ(end.size(), 1u);
    EXPECT_EQ(end[0].isEnd, 1);
    EXPECT_EQ(quietFrames, 9);  // the last bit comes with the first still picture, the end 8 frames later
    // The end names every region that took part in the episode, so the late second one is
    // included.
    EXPECT_TRUE(std::string(end[0].text).find("; 2 regions flickered in all: ") != std::string::npos) << end[0].text;
}

TEST(Sentinel, FlickerInsideTheExclusionZoneIsNotCounted) {
    PictureRun run;
    // The zone reaches 0.12 of the height, about 30 rows, so both blinking squares, 16 rows high,
    // lie within it vertically. Only the right edge at 0.58 separates them.
    run.sentinel().setExclusionZone(0.0f, 0.0f, 0.58f, 0.12f);
    // checkFrame rebuilds the mask; analyse through it once.
    Picture a, b;
    b.fill(0, 0, 16, 16, 255, 255, 255).fill(224, 0, 240, 16, 255, 255, 255);  // regions 0 and 7
    // This frame goes round show, so the number is raised by hand; otherwise show would use it
    // again.
    ++run.frame;
    run.sentinel().checkFrame(a.rgba.data(), kWidth, kHeight, run.frame, run.frame * kFrame);
    // Begins with b because checkFrame was just given a.
    for (int k = 0; k < 30; ++k) run.show(k % 2 ? a : b);
    ASSERT_FALSE(run.history.empty());
    // Region 7 begins at 7/12 = 0.583, right of 0.58: only it is counted.
    EXPECT_EQ(run.history[0].regions, 1);
    EXPECT_TRUE(std::string(run.history[0].text).find("top centre (x 58-67%, y 0-12%") != std::string::npos) << run.history[0].text;
}

TEST(Sentinel, AOneFrameColourFlashIsReportedAndALongOneIsNot) {
    PictureRun run;
    run.show(Picture(), 5);
    Picture red;
    red.fill(0, 0, kWidth / 2, kHeight, 255, 0, 0);
    run.show(red);
    // The flash is told only when the old picture is back on #7, because its length is not known
    // before.
    const std::vector<SentinelFinding> found = run.show(Picture());
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].kind, SentinelFinding::kColours);
    EXPECT_EQ(found[0].firstFrame, 6u);
    EXPECT_EQ(found[0].lastFrame, 6u);
    EXPECT_DOUBLE_EQ(found[0].firstTime, 6 * kFrame);
    EXPECT_DOUBLE_EQ(found[0].lastTime, 6 * kFrame);  // the time of frame 6, not of frame 7 that ended it
    EXPECT_STREQ(found[0].text,
                 "COLOURS: a sudden flash of strong colours (red 100%) over up to 50% of the screen, middle left (x 0-50%, "
                 "y 0-100%; pixels 0-191 x 0-255 of 384x256), for 1 frame, #6 (0.10 s) to #6");
    EXPECT_STREQ(found[0].shortText, "colour flash, 50% of the screen, middle left, 1 frame from #6");

    PictureRun longFlash;
    longFlash.show(Picture(), 5);
    // Red for 31 frames, just over half a second, is too long for a flash. What matters is the
    // three grey frames after it, when a flash would be reported.
    longFlash.show(red, 31);
    for (const SentinelFinding& f : longFlash.show(Picture(), 3)) EXPECT_NE(f.kind, SentinelFinding::kColours);
}

TEST(Sentinel, ANewPictureSizeEndsEpisodesSilently) {
    PictureRun run;
    // 1000 frames are 16.7 s, past the 15 s limit, so a black episode is open when the size
    // changes.
    run.show(Picture(0), 1000);  // black reported
    std::vector<uint8_t> small(size_t(64) * 64 * 4, 100);
    SentinelFinding found[8];
    // Called directly because show is tied to the fixed size. A grey picture would normally bring
    // the "black is over" finding; with a new size the episode is dropped and 0 findings come
    // back.
    EXPECT_EQ(run.sentinel().analyseFrame(small.data(), 64, 64, 0, 2000, 40.0, found, 8), 0);
    // A null picture gives no findings either.
    EXPECT_EQ(run.sentinel().analyseFrame(nullptr, 64, 64, 0, 2001, 40.1, found, 8), 0);
}

}  // namespace
