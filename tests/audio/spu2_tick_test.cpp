// The tick's frame budget under a fake guest clock and a manual host clock:
// paced, behind, ahead, lost frames, and the wait for a played-out stream.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "audio/audio_output_ring.h"
#include "audio/sound_clock.h"
#include "audio/spu2.h"
#include "platform/host_clock.h"

namespace vektest {
namespace {

constexpr int64_t kMs = 1'000'000;
constexpr int64_t kVsync = 16'666'667;

struct TickRig {
    std::unique_ptr<Spu2> spu = std::make_unique<Spu2>();
    std::unique_ptr<AudioFrameRing> ring = std::make_unique<AudioFrameRing>(false);
    platform::ManualHostClock host{1'000 * kMs};
    Spu2GuestTime guest;  // zero: no vsync yet

    TickRig() {
        spu->setOutputRing(ring.get());
        spu->setHostClock(&host);
        spu->setGuestTimeSource([this] { return guest; });
    }
    // One real tick: the tick works on every 16th call.
    void tick() {
        for (int i = 0; i < 16; ++i) spu->tick();
    }
    void vsyncAt(int64_t guestNanos) { guest = Spu2GuestTime{kVsync, guestNanos, host.nowNanoseconds()}; }
    uint64_t drain() { return ring->read(nullptr, 1u << 20); }
};

TEST(Spu2Tick, OnlyEverySixteenthCallWorks) {
    TickRig rig;
    for (int i = 0; i < 15; ++i) rig.spu->tick();
    EXPECT_EQ(rig.spu->producedFrames(), 0u);
    rig.spu->tick();
    EXPECT_GT(rig.spu->producedFrames(), 0u);
}

TEST(Spu2Tick, TheBudgetFollowsTheClockAheadByOneHundredMilliseconds) {
    struct Step {
        const char* what;
        int64_t hostAdvance;   // ns added to the host clock before the tick
        int64_t guestAdvance;  // ns added to the published guest time (-1: no vsync published)
        uint64_t mixed;        // frames the tick puts in the ring
        uint64_t lost;         // frames it gives up
    };
    struct Scenario {
        const char* name;
        std::vector<Step> steps;
    };
    const Scenario scenarios[] = {
        {"guest clock, paced",
         {{"the first tick fills half the lead", 0, kVsync, 2400, 0},
          {"the second the rest", 0, 0, 2400, 0},
          {"no time passed: nothing", 0, 0, 0, 0},
          {"one vsync: 16,666 µs make 799 frames", kVsync, kVsync, 799, 0},
          {"host time within the vsync counts up to its period", 5 * kMs, 0, 240, 0},
          {"but not beyond it", 50 * kMs, 0, 560, 0}}},
        {"guest clock jumps 200 ms: nothing lost, 2,400 a tick until the lead is back",
         {{"start", 0, kVsync, 2400, 0},
          {"", 0, 0, 2400, 0},
          {"the jump", 0, 200 * kMs, 2400, 0},
          {"", 0, 0, 2400, 0},
          {"", 0, 0, 2400, 0},
          {"", 0, 0, 2400, 0},
          {"caught up", 0, 0, 0, 0}}},
        {"host clock: a lag beyond 50 ms is dropped",
         {{"the first tick mixes 2,400 and drops the rest of the lead", 0, -1, 2400, 2400},
          {"a 200 ms pause", 200 * kMs, -1, 2400, 7200},
          {"10 ms", 10 * kMs, -1, 480, 0}}},
        {"guest clock more than a second behind is dropped too",
         {{"start", 0, kVsync, 2400, 0}, {"", 0, 0, 2400, 0}, {"1.5 s jump", 0, 1500 * kMs, 2400, 69600}}},
    };
    for (const Scenario& scenario : scenarios) {
        TickRig rig;
        int64_t guestTime = 0;
        for (const Step& step : scenario.steps) {
            rig.host.advance(step.hostAdvance);
            if (step.guestAdvance >= 0 && (step.guestAdvance > 0 || guestTime > 0)) {
                if (step.guestAdvance > 0) {
                    guestTime += step.guestAdvance;
                    rig.vsyncAt(guestTime);
                }
            }
            const uint64_t lostBefore = Spu2::lostFrames();
            const uint64_t clockBefore = SoundClock::frames();
            const uint64_t producedBefore = rig.spu->producedFrames();
            rig.tick();
            const uint64_t mixed = rig.drain();
            EXPECT_EQ(mixed, step.mixed) << scenario.name << ": " << step.what;
            EXPECT_EQ(Spu2::lostFrames() - lostBefore, step.lost) << scenario.name << ": " << step.what;
            EXPECT_EQ(SoundClock::frames() - clockBefore, step.mixed) << "lost frames are not in SoundClock";
            EXPECT_EQ(rig.spu->producedFrames() - producedBefore, step.mixed + step.lost);
        }
    }
}

TEST(Spu2Tick, APlayedOutStreamWaitsUpToTwentyMillisecondsForItsNextTransfer) {
    TickRig rig;
    std::vector<uint8_t> ram(0x200000, 0);
    rig.spu->writeRegister(0x1B0, 1);
    rig.vsyncAt(kVsync);
    rig.tick();  // 2,400 frames with nothing streaming
    rig.drain();
    ASSERT_FALSE(rig.spu->dmaTransfer(0, ram.data(), 0x200000, 0, 256, true));  // one 1,024-byte block
    const uint64_t waitsBefore = Spu2::waits();
    rig.tick();
    EXPECT_EQ(rig.drain(), 256u) << "the block plays, then the tick waits";
    EXPECT_EQ(Spu2::waits() - waitsBefore, 1u);

    // The driver's next transfer within 20 ms: the stream goes on without a gap.
    rig.host.advance(10 * kMs);
    ASSERT_FALSE(rig.spu->dmaTransfer(0, ram.data(), 0x200000, 0, 256, true));
    rig.tick();
    EXPECT_EQ(rig.drain(), 256u);
    EXPECT_TRUE(rig.spu->autoDmaActive(0));

    // No transfer for 20 ms: mixing goes on and the stream ends.
    rig.host.advance(21 * kMs);
    rig.tick();
    EXPECT_EQ(rig.drain(), 2400u) << "a whole burst, the stream's end included";
    EXPECT_FALSE(rig.spu->autoDmaActive(0));
}

TEST(Spu2Tick, AResetRestartsTheClockOrigin) {
    TickRig rig;
    rig.vsyncAt(kVsync);
    rig.tick();
    rig.tick();
    EXPECT_EQ(rig.spu->producedFrames(), 4800u);
    rig.spu->reset();
    EXPECT_EQ(rig.spu->producedFrames(), 0u);
    rig.drain();
    rig.tick();
    EXPECT_EQ(rig.drain(), 2400u) << "a fresh origin: the lead is made again";
}

}  // namespace
}  // namespace vektest
