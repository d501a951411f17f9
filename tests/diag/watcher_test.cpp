// The watcher's decisions, played against a scripted world turn by turn.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "diag/watcher.h"

namespace {

using BlackBox::Watcher;

struct Save {
    std::string reason;
    int32_t images;
    bool followUp;
};

// A world whose frames, blackness and progress the test sets; every save is
// accepted unless `busy`.
class ScriptedWorld final : public BlackBox::WatcherWorld {
public:
    // Each getter below hands back a plain field, so a test sets the world by assigning fields
    // between turns. The three save-list fields are only appended to, which lets a test count what
    // happened over its whole run.
    uint64_t framesShown() override { return frames; }
    double lastFrameTime() override { return lastFrame; }
    void setLastFrameTime(double time) override { lastFrame = time; }
    double blackSince() override { return black; }
    void setBlackSince(double time) override { black = time; }
    bool nonDarkSeen() override { return nonDark; }
    bool hasProgressCounter() override { return withProgress; }
    uint64_t progress() override { return progressValue; }
    void markProgressSeen() override {}
    // Taking the bits also clears them, so a caller that cannot act on them must hand them back
    // through returnSentinelBits. That one ORs them in, so bits set in between are kept.
    uint32_t takeSentinelBits() override { return std::exchange(bits, 0u); }
    void returnSentinelBits(uint32_t b) override { bits |= b; }
    bool requestSave(const char* reason, int32_t images, bool followUp) override {
        // A refused save leaves no trace in `saves`, so the sizes the tests check count accepted
        // requests only.
        if (busy) return false;
        // The reason is copied into a std::string here, so the record does not depend on how long
        // the caller's pointer lives.
        saves.push_back({reason, images, followUp});
        return true;
    }
    void note(const std::string& text) override { notes.push_back(text); }
    void periodicLine(const std::string& text) override { speedLines.push_back(text); }
    double takeCaptureSeconds() override { return 0.0; }
    double takeSentinelSeconds() override { return 0.0; }
    float takeLongestFrameGap() override { return 0.0f; }
    uint64_t thumbnailsWritten() override { return 0; }
    uint64_t loadLines() override { return 0; }
    uint64_t errorLines() override { return 0; }

    bool hasNote(const std::string& text) const {
        for (const std::string& n : notes) {
            if (n == text) return true;
        }
        return false;
    }

    uint64_t frames = 0;
    double lastFrame = 0.0;
    double black = 0.0;
    bool nonDark = true;
    bool withProgress = true;
    uint64_t progressValue = 0;
    uint32_t bits = 0;
    bool busy = false;
    std::vector<Save> saves;
    std::vector<std::string> notes;
    std::vector<std::string> speedLines;
};

// Runs the watcher from `from` to `to` seconds at 10 turns a second; the
// script moves the world before each turn.
template <typename Script>
void play(Watcher& watcher, ScriptedWorld& world, double from, double to, Script&& script) {
    // The loop counts whole tenths of a second, so rounding errors do not add up over a long run,
    // and the 0.5 rounds a product such as 15.9 * 10 to 159 even if it lands just below. Both ends
    // are included: 16.0 to 16.0 is exactly one turn, and a following call must start a tenth
    // later or it would repeat a turn.
    for (int step = int(from * 10 + 0.5); step <= int(to * 10 + 0.5); ++step) {
        const double now = step / 10.0;
        // The script runs first, so the watcher sees the world as it stands at `now` and not as it
        // was a tenth earlier.
        script(now);
        watcher.turn(world, now);
    }
}

// Frames at `fps`, pads read once a frame.
auto running(ScriptedWorld& world, double fps, bool readPads = true) {
    // The world is captured by reference and must outlive the script. The cast drops fractions: 60
    // gives 6 frames a turn and 40 gives 4, but a rate under 10 would give none at all.
    return [&world, fps, readPads](double now) {
        world.frames += uint64_t(fps / 10);
        world.lastFrame = now;
        if (readPads) world.progressValue += uint64_t(fps / 10);
    };
}

TEST(Watcher, PadsThatStopForSixSecondsAreAFreezeOfFiftyImages) {
    BlackBoxConfig config;
    BlackBox::SpeedHistory history;
    ScriptedWorld world;
    Watcher watcher(config, history, 0.0);
    play(watcher, world, 0.1, 10.0, running(world, 60));
    // Frames keep coming while the pad count stands still from 10.0 on. The last turn here is 5.9
    // s after that, just short of the limit, and the single turn at 16.0 makes it 6.0 s.
    play(watcher, world, 10.1, 15.9, running(world, 60, false));
    EXPECT_TRUE(world.saves.empty());
    play(watcher, world, 16.0, 16.0, running(world, 60, false));
    ASSERT_EQ(world.saves.size(), 1u);
    EXPECT_EQ(world.saves[0].reason, "freeze");
    EXPECT_EQ(world.saves[0].images, 50);
    EXPECT_FALSE(world.saves[0].followUp);
    EXPECT_TRUE(world.hasNote("[blackbox] freeze for 6.0 s"));
    play(watcher, world, 16.1, 20.0, running(world, 60));
    EXPECT_TRUE(world.hasNote("[blackbox] freeze is over"));
}

TEST(Watcher, NoFrameForAMinuteClimbsTheThreeFreezeStages) {
    BlackBoxConfig config;
    BlackBox::SpeedHistory history;
    ScriptedWorld world;
    Watcher watcher(config, history, 0.0);
    // The empty script leaves the frame count and the last frame time at 0, so the time without a
    // frame equals `now`.
    play(watcher, world, 0.1, 59.9, [](double) {});
    EXPECT_TRUE(world.saves.empty());
    play(watcher, world, 60.0, 60.0, [](double) {});
    EXPECT_TRUE(world.saves.empty());  // from above 60 s on
    // Three turns are enough for all three saves, each with more images than the one before: 50,
    // 75, then 100.
    play(watcher, world, 60.1, 60.3, [](double) {});
    ASSERT_EQ(world.saves.size(), 3u);  // past every stage's time
    EXPECT_EQ(world.saves[0].images, 50);
    EXPECT_EQ(world.saves[1].images, 75);
    EXPECT_TRUE(world.saves[1].followUp);
    EXPECT_EQ(world.saves[2].images, 100);
    EXPECT_EQ(watcher.freezeStage(), 3);
}

TEST(Watcher, BlackScreenAfterPicturesSavesAtFifteenSecondsAndNotesItsEnd) {
    BlackBoxConfig config;
    BlackBox::SpeedHistory history;
    ScriptedWorld world;
    Watcher watcher(config, history, 0.0);
    play(watcher, world, 0.1, 5.0, running(world, 60));
    // The field holds the time at which the blackness began, not its length. Frames and pads go
    // on, so no freeze can be mixed in: 19.9 is 14.9 s of black, and 20.0 is the full 15.
    world.black = 5.0;
    play(watcher, world, 5.1, 19.9, running(world, 60));
    EXPECT_TRUE(world.saves.empty());
    play(watcher, world, 20.0, 25.0, running(world, 60));
    ASSERT_EQ(world.saves.size(), 1u);
    EXPECT_EQ(world.saves[0].reason, "black");
    EXPECT_EQ(world.saves[0].images, 25);
    // Zero stands for a screen that is not black. The turn at 25.1 is the first to see it, hence
    // the 20.1 s in the note, counted from 5.0.
    world.black = 0.0;
    play(watcher, world, 25.1, 25.1, running(world, 60));
    EXPECT_TRUE(world.hasNote("[blackbox] black is over"));
    EXPECT_TRUE(world.hasNote("[blackbox] the screen was black for 20.1 s"));
}

TEST(Watcher, BlackBeforeAnyPictureWaitsAMinute) {
    BlackBoxConfig config;
    BlackBox::SpeedHistory history;
    ScriptedWorld world;
    // With no picture seen yet, 39.9 s of black must pass without a save, though the test above
    // saves after 15 s once pictures have been shown.
    world.nonDark = false;
    world.black = 0.1;
    Watcher watcher(config, history, 0.0);
    play(watcher, world, 0.1, 40.0, running(world, 60));
    EXPECT_TRUE(world.saves.empty());
}

TEST(Watcher, SlowSecondsAfterABestOfSixtySaveOnce) {
    BlackBoxConfig config;
    BlackBox::SpeedHistory history;
    ScriptedWorld world;
    Watcher watcher(config, history, 0.0);
    play(watcher, world, 0.1, 10.0, running(world, 60));
    // The limit of 48 in the note below is four fifths of the 60 reached in the first ten seconds,
    // so that stretch has to come first.
    play(watcher, world, 10.1, 15.9, running(world, 40));  // 40 < 48
    EXPECT_TRUE(world.saves.empty());
    // The slow seconds end at 11.0, 12.0 and so on up to 16.0. From the first of these ends to the
    // sixth is 5.0 s, the length the note gives.
    play(watcher, world, 16.0, 16.0, running(world, 40));  // the end of the sixth slow second
    ASSERT_EQ(world.saves.size(), 1u);
    EXPECT_EQ(world.saves[0].reason, "slow");
    EXPECT_TRUE(world.hasNote("[blackbox] slow: 40.0 frames/s, under 48.0 for 5.0 s"));
    play(watcher, world, 16.1, 30.0, running(world, 40));
    EXPECT_EQ(world.saves.size(), 1u);  // the next waits 300 s
    // One entry a second for 30 seconds, fast and slow ones alike.
    EXPECT_EQ(history.copy().size(), 30u);
    EXPECT_EQ(world.speedLines.back(), "[speed] frames/s=40.0 progress/s=40.0 capture=0.00 ms/s sentinel=0.00 ms/s");
}

TEST(Watcher, HalfAFramePerSecondIsNoSlowSave) {
    BlackBoxConfig config;
    // The script below never moves the progress count, and 20 s of that would otherwise count as a
    // freeze and add a save of its own.
    config.freezeStepSeconds = 1000.0;  // keep the freeze out of it
    BlackBox::SpeedHistory history;
    ScriptedWorld world;
    Watcher watcher(config, history, 0.0);
    play(watcher, world, 0.1, 10.0, running(world, 60));
    play(watcher, world, 10.1, 30.0, [&](double now) {
        // Rounding to whole tenths makes the remainder test exact: a frame comes at 12.0, 14.0 and
        // so on up to 30.0. The last frame time still moves on every turn, so only the rate looks
        // low.
        if (int(now * 10 + 0.5) % 20 == 0) ++world.frames;
        world.lastFrame = now;
    });
    EXPECT_TRUE(world.saves.empty());
}

TEST(Watcher, ASuspendedWatcherIsNotAFreeze) {
    BlackBoxConfig config;
    BlackBox::SpeedHistory history;
    ScriptedWorld world;
    Watcher watcher(config, history, 0.0);
    play(watcher, world, 0.1, 5.0, running(world, 60));
    // The machine sleeps for 10 s: nothing moves, and the next turn comes late.
    play(watcher, world, 15.0, 15.0, [](double) {});
    EXPECT_TRUE(world.hasNote("[blackbox] the watcher did not run for 10.0 s"));
    // Three more seconds of normal running show that the gap does not turn into a late freeze
    // save, although 10 s is longer than the 6 s that make one.
    play(watcher, world, 15.1, 18.0, running(world, 60));
    EXPECT_TRUE(world.saves.empty());
}

TEST(Watcher, SentinelBitsSaveOncePerKindAndWaitForABusySlot) {
    BlackBoxConfig config;
    BlackBox::SpeedHistory history;
    ScriptedWorld world;
    Watcher watcher(config, history, 0.0);
    world.busy = true;
    // Two bits set together must give two separate saves once the slot is free.
    world.bits = 4 | 8;
    play(watcher, world, 0.1, 0.3, running(world, 60));
    EXPECT_EQ(world.bits, 4u | 8u);  // put back
    world.busy = false;
    play(watcher, world, 0.4, 0.4, running(world, 60));
    ASSERT_EQ(world.saves.size(), 2u);
    EXPECT_EQ(world.saves[0].reason, "flicker");
    EXPECT_EQ(world.saves[1].reason, "colours");
    // A repeat inside the waiting time is treated differently from a busy slot: the bit is taken
    // and not put back, so it cannot cause a save later on.
    world.bits = 4;
    play(watcher, world, 0.5, 60.0, running(world, 60));
    EXPECT_EQ(world.saves.size(), 2u);  // within 120 s: dropped
    EXPECT_EQ(world.bits, 0u);
}

}  // namespace
