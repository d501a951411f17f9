/*
 * Checks simulated and real time, then uses the simulated clock to measure frame pacing without
 * waiting. Sleeping on the manual clock moves its time forward and adds to a slept total, so the
 * pacer's waits can be read back to the nanosecond. The real clock can only be held to a lower
 * bound.
 */
#include "platform/host_clock.h"

#include <gtest/gtest.h>

#include "platform/media_frame_pacer.h"

namespace {

TEST(HostClock, ManualClockMovesOnlyWhenAskedOrSlept) {
    platform::ManualHostClock manual(1'000);
    platform::HostClock& clock = manual;
    EXPECT_EQ(clock.nowNanoseconds(), 1'000);
    clock.sleepNanoseconds(500);
    EXPECT_EQ(clock.nowNanoseconds(), 1'500);
    clock.sleepNanoseconds(0);
    clock.sleepNanoseconds(-20);
    EXPECT_EQ(clock.nowNanoseconds(), 1'500);
    manual.advance(250);
    EXPECT_EQ(clock.nowNanoseconds(), 1'750);
    EXPECT_EQ(manual.totalSleptNanoseconds(), 500);
}

TEST(HostClock, RealClockNeverGoesBack) {
    platform::HostClock& clock = platform::realHostClock();
    const int64_t before = clock.nowNanoseconds();
    clock.sleepNanoseconds(1'000);
    clock.sleepNanoseconds(-1);
    EXPECT_GE(clock.nowNanoseconds(), before + 1'000);
}

TEST(FramePacer, SleepsTheRestOfTheFrameAndNeverCatchesUp) {
    platform::ManualHostClock clock;
    media::FramePacer pacer(clock, 60);
    const int64_t period = pacer.framePeriodNanoseconds();
    // 1,000,000,000 / 60 is 16,666,666.67, and the whole-number period drops the fraction.
    EXPECT_EQ(period, 16'666'666);

    clock.advance(5'000'000);  // a short frame waits out its period
    pacer.frameDone();
    EXPECT_EQ(clock.totalSleptNanoseconds(), period - 5'000'000);
    EXPECT_EQ(clock.nowNanoseconds(), period);

    clock.advance(40'000'000);  // a long frame does not wait
    pacer.frameDone();
    EXPECT_EQ(clock.totalSleptNanoseconds(), period - 5'000'000);

    // The 40 ms frame overran its period by more than 23 ms. A pacer that kept to the old schedule
    // would not sleep here.
    pacer.frameDone();  // and the next frame still gets its whole period
    EXPECT_EQ(clock.totalSleptNanoseconds(), 2 * period - 5'000'000);

    pacer.setTargetFps(0);  // no target: no waiting
    pacer.frameDone();
    EXPECT_EQ(clock.totalSleptNanoseconds(), 2 * period - 5'000'000);
}

}  // namespace
