/*
 * Checks how a film's pictures are chosen against the vblank count and the sound clock, how long
 * the film steers the vblank period, and when the film ends. No MPEG data is decoded: the tests
 * put hand-made pictures straight into the decoder's queue, each filled with its own number so
 * that a test can tell which one came out. A typical step queues pictures, takes one, then moves
 * the vsync count, the sound clock or a manual host clock by a known amount. The tests read and
 * write the queue and pacing state under the film state's lock, but choose pictures with it
 * released.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "audio/sound_clock.h"
#include "movies/film_pacing.h"
#include "movies/film_state.h"
#include "movies/mpeg_decoder.h"
#include "movies/mpeg_state.h"
#include "platform/host_clock.h"
#include "tests/movies/film_reference.h"

namespace {

using namespace ps2_stubs;

constexpr uint32_t kHandle = 0x300000;

// The default pts is -1 because 0 is a genuine stamp, used by the late-picture test.
MpegPicture numberedPicture(uint8_t number, int64_t pts = -1) {
    MpegPicture picture;
    picture.width = 16;
    picture.height = 16;
    picture.pts = pts;
    picture.pixels.assign(16 * 16 * 4, number);
    return picture;
}

// The helpers take the std::mutex themselves, so a test must not call them while it holds the
// lock: locking it twice from one thread is undefined behaviour.
class FilmPacingTest : public vektest::FilmStateTest {
protected:
    uint64_t vsync = 100;
    uint8_t nextNumber = 0;

    void queue(MpegPicture picture) {
        std::lock_guard<std::mutex> lock(mpegStateLock());
        getMpegDecoder(kHandle).pictures.push_back(std::move(picture));
    }
    // Tops the queue up to depth rather than adding a fixed count, so the number queued before
    // each call is exact whether the last call used none, one or two pictures.
    void keepQueued(size_t depth) {
        std::lock_guard<std::mutex> lock(mpegStateLock());
        MpegDecoderState& state = getMpegDecoder(kHandle);
        while (state.pictures.size() < depth) state.pictures.push_back(numberedPicture(nextNumber++));
    }
    // Plays the game's part for one picture: choose it, then store it as the last one shown. The
    // stored picture is a copy, so the returned choice keeps its pixels for the test to check.
    PictureChoice take() {
        PictureRequest request;
        request.handle = kHandle;
        request.vsyncCount = vsync;
        request.filmNumber = 77;
        PictureChoice choice = chooseMpegPicture(request);
        if (choice.step == PictureStep::Picture) keepLastShownPicture(kHandle, MpegPicture(choice.picture));
        return choice;
    }
    // Returns a copy, so the caller can read the fields after the lock is released.
    FilmPacing pacing() {
        std::lock_guard<std::mutex> lock(mpegStateLock());
        FilmPacing copy = mpegModule().pacing;
        return copy;
    }
};

TEST_F(FilmPacingTest, RepeatsAndDropsAgainstTheSoundClock) {
    // Sound frames per picture of 2 vblanks (33.37 ms = 1,601.6 frames).
    struct Case {
        const char* name;
        uint64_t soundPerPicture;
        size_t depth;
        int pacingOn;
        uint32_t seventeenthIndex;  // the 17th call, the first that may repeat or drop
        uint8_t seventeenthNumber;  // the picture it hands out
        uint32_t shownAgain, leftOut;
    };
    // In the run-ahead rows the sound moves 4,806 frames while a picture lasts about 1,602, so it
    // gains two pictures a call. The 17th call then leaves out picture 16 and hands out 17. With
    // only one picture queued there is no newer one to go to, so 16 is shown after all.
    const Case cases[] = {
        {"in step", 1602, 3, 1, 16, 16, 0, 0},
        {"the sound stalls: the last picture again", 0, 3, 1, 15, 15, 1, 0},
        {"the sound runs ahead: the oldest left out", 3 * 1602, 3, 1, 17, 17, 0, 1},
        {"the sound runs ahead with one picture queued", 3 * 1602, 1, 1, 16, 16, 0, 0},
        {"not paced", 0, 3, 0, 16, 16, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resetMpegState();
        {
            std::lock_guard<std::mutex> lock(mpegStateLock());
            logFilmStatistics("stopped before its end");
        }
        overrideFilmPacing(c.pacingOn);
        // Numbering restarts with each case, which keeps a picture's number equal to its index in
        // the film.
        nextNumber = 0;
        for (int call = 0; call < 21; ++call) {
            keepQueued(c.depth);
            const PictureChoice choice = take();
            ASSERT_EQ(choice.step, PictureStep::Picture);
            // The first picture sets the zero point, so drift counts from there although vsync
            // runs on from case to case.
            if (call == 0) {
                EXPECT_EQ(pacing().drift, 0.0);
            }
            if (call < 16) {
                EXPECT_EQ(choice.index, uint32_t(call));
            } else if (call == 16) {
                EXPECT_EQ(choice.index, c.seventeenthIndex);
                EXPECT_EQ(choice.picture.pixels[0], c.seventeenthNumber);
            } else {
                // Four calls of cool-down: each takes the next picture.
                EXPECT_EQ(choice.index, c.seventeenthIndex + 1 + uint32_t(call - 17));
            }
            vsync += 2;
            SoundClock::advance(c.soundPerPicture);
        }
        EXPECT_EQ(pacing().shownAgain, c.shownAgain);
        EXPECT_EQ(pacing().leftOut, c.leftOut);
        // A repeat counts as shown, so every row ends at 21, one for each call.
        EXPECT_EQ(pacing().picturesShown, 21u);
    }
}

TEST_F(FilmPacingTest, PtsThatWrapsContinuesTheTimeline) {
    // A pts has 33 bits. The first stamp lies 1800 ticks before the wrap and the second 1800 after
    // it, so the true step is 3600 ticks, or 40 ms.
    const int64_t nearWrap = (int64_t{1} << 33) - 1800;
    queue(numberedPicture(1, nearWrap));
    queue(numberedPicture(2, 1800));
    take();
    take();
    std::lock_guard<std::mutex> lock(mpegStateLock());
    const MpegDecoderState& state = getMpegDecoder(kHandle);
    const int64_t m = int64_t(vsync << 32);
    // 3600 ticks are about 2.4 vblanks and the picture itself lasts 2, so the next one is due near
    // vblank 104.4. Without the wrap handled, the step would come out hugely negative.
    EXPECT_EQ(state.nextDue, m + int64_t(ticksToVblanks(3600)) + int64_t(2 * kFixedOne));
    EXPECT_EQ(state.ptsBase, uint64_t(m));
}

TEST_F(FilmPacingTest, ALatePictureMovesThePtsBaseSoLaterOnesKeepTheirSpacing) {
    queue(numberedPicture(1, 0));
    queue(numberedPicture(2, 3003));  // 2 vblanks later
    queue(numberedPicture(3, 6006));
    vsync = 10;
    take();
    vsync = 17;  // 5 vblanks past the second picture's time
    take();
    {
        std::lock_guard<std::mutex> lock(mpegStateLock());
        // The second picture was due at 10 + 2 = 12 and came at 17. The base moves by the same 5,
        // from 10 to 15, and the third picture is due at 15 + 4 = 19.
        EXPECT_EQ(getMpegDecoder(kHandle).ptsBase, uint64_t{15} << 32);
        EXPECT_EQ(getMpegDecoder(kHandle).nextDue, int64_t{19} << 32);
    }
    vsync = 19;
    take();
    std::lock_guard<std::mutex> lock(mpegStateLock());
    EXPECT_EQ(getMpegDecoder(kHandle).nextDue, int64_t{21} << 32);
}

TEST_F(FilmPacingTest, VblankPeriodFollowsTheFilmThenReturnsAfterAQuarterSecond) {
    platform::ManualHostClock clock(5'000'000'000);
    setFilmClock(&clock);
    struct Case {
        uint64_t vblanksPerPicture;
        uint32_t nominal;
        int64_t expected;
    };
    // A picture of 2 vblanks lasts 33.367 ms, which gives 16.683 ms a vblank; at 25 pictures a
    // second it is 40 ms over two, so 20 ms. With a 20,000 nominal the first result grows by 1.2,
    // to 20.02 ms.
    const Case cases[] = {
        {2 * kFixedOne, 16667, 16'683'333},                  // 29.97 pictures a second
        {mpegFrameDuration(3, 0, 0), 16667, 20'000'000},    // 25
        {2 * kFixedOne, 20000, 20'020'000},                  // the same film at the 50 Hz period
        {kFixedOne / 4, 16667, 0},                           // far past twice the nominal rate
    };
    for (const Case& c : cases) {
        {
            std::lock_guard<std::mutex> lock(mpegStateLock());
            getMpegDecoder(kHandle).vblanksPerPicture = c.vblanksPerPicture;
        }
        queue(numberedPicture(1));
        take();
        EXPECT_EQ(filmPacedVblankPeriod(c.nominal), c.expected);
    }
    clock.advance(250'000'000);
    EXPECT_EQ(filmPacedVblankPeriod(16667), 0) << "the last case is outside the band";
    queue(numberedPicture(1));
    {
        std::lock_guard<std::mutex> lock(mpegStateLock());
        getMpegDecoder(kHandle).vblanksPerPicture = 2 * kFixedOne;
    }
    take();
    // Exactly 250 ms after the last picture the film's period still holds; one nanosecond more
    // ends it.
    clock.advance(250'000'000);
    EXPECT_EQ(filmPacedVblankPeriod(16667), 16'683'333);
    clock.advance(1);
    EXPECT_EQ(filmPacedVblankPeriod(16667), 0);
    overrideFilmPacing(0);
    // Steps back inside the quarter second, so the 0 that follows comes from pacing being switched
    // off and not from the time limit.
    clock.advance(-1);
    EXPECT_EQ(filmPacedVblankPeriod(16667), 0);
}

TEST_F(FilmPacingTest, StatisticsLineAtTheFilmsEnd) {
    for (const int paced : {1, 0}) {
        overrideFilmPacing(paced);
        queue(numberedPicture(1));
        queue(numberedPicture(2));
        {
            std::lock_guard<std::mutex> lock(mpegStateLock());
            getMpegDecoder(kHandle).ended = true;
        }
        // Capturing starts before the first take, so the exact match also proves that the line is
        // printed once, with the last picture.
        testing::internal::CaptureStdout();
        take();
        vsync += 2;
        const PictureChoice last = take();
        const std::string line = testing::internal::GetCapturedStdout();
        EXPECT_TRUE(last.filmEnded);
        const std::string pacedBy = paced ? "paced by its own clock (vblank 16.683 ms) and the sound's"
                                          : "paced by the game's vblanks (VEK_FILM_PACE=0: not paced)";
        EXPECT_EQ(line, "[vek] film 77: 29.97 fps, " + pacedBy +
                            ", drift at end +2 ms (picture ahead of the sound: +; to its end; 2 pictures, 2.00 "
                            "vblanks each, 0 left out, 0 shown again)\n");
        EXPECT_FALSE(pacing().active);
        resetMpegState();
    }
}

TEST_F(FilmPacingTest, EmptyQueueAsksForDataThenEndsAfterSixtyFivePolls) {
    // Stops one poll short of the limit; the request after the loop is the one that reaches it.
    for (uint32_t poll = 1; poll < kNoDataPollLimit; ++poll) {
        PictureRequest request;
        request.handle = kHandle;
        request.canWait = true;
        ASSERT_EQ(chooseMpegPicture(request).step, PictureStep::Wait) << poll;
    }
    PictureRequest request;
    request.handle = kHandle;
    request.canWait = true;
    const PictureChoice choice = chooseMpegPicture(request);
    EXPECT_EQ(choice.step, PictureStep::NoPicture);
    EXPECT_TRUE(choice.filmEnded);
    EXPECT_TRUE(choice.neverHandedOut);
    EXPECT_EQ(choice.width, 320);
}

}  // namespace
