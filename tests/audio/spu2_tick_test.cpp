// The tick's frame budget under a fake guest clock and a manual host clock:
// paced, behind, ahead, lost frames, and the wait for a played-out stream;
// and the mix on the IOP's own clock: writes at the frame of their IOP time,
// reads of the state at that time, the lead laid into the ring.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "audio/audio_output_ring.h"
#include "audio/sound_clock.h"
#include "audio/spu2.h"
#include "platform/host_clock.h"
#include "tests/audio/adpcm_fixture.h"
#include "tests/support/note_starts.h"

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

// An SPU2 on a cycle counter that the test moves as the IOP's clock.
struct IopClockRig {
    std::unique_ptr<Spu2> spu = std::make_unique<Spu2>();
    std::unique_ptr<AudioFrameRing> ring = std::make_unique<AudioFrameRing>(false);
    uint64_t cycles = 0;
    std::vector<int16_t> left;  // every frame the ring received, left side

    IopClockRig() {
        spu->setOutputRing(ring.get());
        spu->setCycleClock(&cycles);
    }
    void collect() {
        uint32_t frames[1024];
        for (uint32_t m; (m = ring->read(frames, 1024)) != 0;) {
            for (uint32_t i = 0; i < m; ++i) left.push_back(int16_t(uint16_t(frames[i])));
        }
    }
    // The IOP's clock moves to cycle in slices whose sizes vary, with a tick
    // at each, as the IOP's slices fall; nothing but the tick mixes meanwhile.
    void runTo(uint64_t cycle) {
        static const uint64_t slices[] = {36'864, 512, 20'000, 36'864, 3'000, 36'864, 36'864, 9'999};
        for (size_t k = 0; cycles < cycle; ++k) {
            cycles = std::min(cycle, cycles + slices[k % 8]);
            spu->tick();
            collect();
        }
    }
};

constexpr uint64_t kCyclesPerMs = 36'864;

TEST(Spu2IopClock, EachWriteIsHeardAtTheFrameOfItsIopTimeHoweverTheSlicesFall) {
    IopClockRig rig;
    writeBlocks(*rig.spu, 0x2000, encodeAdpcm(sine(48000.0 / 28.0, 12000, 28), 0x07));  // one looping period
    setUpVoice(*rig.spu, 0, 0, 0x2000, 0x1000);
    rig.collect();
    EXPECT_EQ(rig.left.size(), 4800u) << "the 100 ms lead, laid into the ring as the clock starts";
    EXPECT_TRUE(std::all_of(rig.left.begin(), rig.left.end(), [](int16_t v) { return v == 0; }));
    rig.left.clear();

    // The score: key-ons at these IOP times (ms), each note keyed off 100 ms
    // after it starts; the IOP writes at its exact times between ticks that
    // fall wherever its slices end.
    const uint64_t score[] = {50, 270, 490, 710, 1040, 1150, 1370, 2030, 2250};
    for (const uint64_t ms : score) {
        rig.runTo(ms * kCyclesPerMs + 7);
        keyOn(*rig.spu, 0, 0);
        rig.runTo((ms + 100) * kCyclesPerMs + 300);
        rig.spu->writeRegister(0x1A4, 1);  // key off
    }
    rig.runTo(2400 * kCyclesPerMs);
    EXPECT_EQ(rig.left.size(), 2400u * 48) << "one frame for every 768 IOP cycles";

    int32_t loudest = 0;
    for (const int16_t v : rig.left) loudest = std::max(loudest, std::abs(int32_t(v)));
    ASSERT_GT(loudest, 3000);
    // A note starts after at least 10 ms of quiet, when half the tone follows within 2 ms.
    const std::vector<size_t> starts = vektest::noteStarts(rig.left, loudest, 480, 96);
    ASSERT_EQ(starts.size(), std::size(score));
    // One fixed delay from the write to the sound: the voice's few frames
    // of interpolation, the same for every note.
    const int64_t delay = int64_t(starts[0]) - int64_t(score[0] * 48);
    EXPECT_GE(delay, 0);
    EXPECT_LE(delay, 8);
    for (size_t n = 0; n < starts.size(); ++n) {
        EXPECT_EQ(int64_t(starts[n]) - int64_t(score[n] * 48), delay) << "note " << n;
        if (n > 0) {
            EXPECT_NEAR(double(starts[n] - starts[n - 1]) / 48.0, double(score[n] - score[n - 1]), 0.05)
                << "spacing before note " << n << " in ms";
        }
    }
}

TEST(Spu2IopClock, WhatTheIopReadsBackIsTheStateAtItsOwnTime) {
    // The same voice on a clocked SPU2, read at IOP times with no tick in
    // between, and on one mixed by hand for exactly as many frames.
    IopClockRig rig;
    Spu2 reference;
    auto audioFrameRing = std::make_unique<AudioFrameRing>(false);
    reference.setOutputRing(audioFrameRing.get());
    std::vector<int16_t> sound = sine(700, 9000, 28 * 12);
    for (Spu2* spu : {rig.spu.get(), &reference}) {
        writeBlocks(*spu, 0x3000, encodeAdpcm(sound, 0x01));  // twelve blocks, then the end
        setUpVoice(*spu, 0, 3, 0x3000, 0x0E00, 0x300F, 0x1FC0);  // a slow attack, so ENVX moves
    }
    const uint64_t keyOnFrame = 1000;
    rig.cycles = keyOnFrame * Spu2::kIopCyclesPerFrame;
    keyOn(*rig.spu, 0, 3);
    for (uint64_t i = 0; i < keyOnFrame; ++i) reference.mixSample();
    keyOn(reference, 0, 3);

    uint64_t referenceFrames = 0;
    uint16_t loudestEnvelope = 0;
    for (const uint64_t after : {1u, 29u, 100u, 203u, 377u, 600u}) {
        rig.cycles = (keyOnFrame + after) * Spu2::kIopCyclesPerFrame + 5;
        for (; referenceFrames < after; ++referenceFrames) reference.mixSample();
        for (const uint32_t offset : {0x3Au, 0x1C0u + 36 + 0x8, 0x1C0u + 36 + 0xA, 0x340u, 0x342u}) {
            EXPECT_EQ(rig.spu->readRegister(offset), reference.registerValue(offset))
                << "register " << std::hex << offset << std::dec << ", " << after << " frames after the key-on";
        }
        loudestEnvelope = std::max(loudestEnvelope, reference.registerValue(0x3A));
    }
    EXPECT_NE(rig.spu->readRegister(0x340) & 8, 0) << "the voice reached its end by then";
    EXPECT_NE(loudestEnvelope, 0) << "the envelope moved";
}

TEST(Spu2IopClock, APlayedOutStreamWaitsTwentyMillisecondsOfIopTimeAndALongJumpIsGivenUp) {
    IopClockRig rig;
    std::vector<uint8_t> ram(0x200000, 0);
    rig.spu->writeRegister(0x1B0, 1);  // core 0 streams
    rig.collect();
    rig.left.clear();  // the lead
    ASSERT_FALSE(rig.spu->dmaTransfer(0, ram.data(), 0x200000, 0, 256, true));  // one 1,024-byte block
    const uint64_t waitsBefore = Spu2::waits();
    rig.runTo(10 * kCyclesPerMs);
    EXPECT_EQ(rig.left.size(), 256u) << "the block plays, then the mix waits";
    EXPECT_EQ(Spu2::waits() - waitsBefore, 1u);

    // The driver's next transfer within 20 ms of IOP time: no gap.
    rig.cycles = 15 * kCyclesPerMs;
    ASSERT_FALSE(rig.spu->dmaTransfer(0, ram.data(), 0x200000, 0, 256, true));
    rig.runTo(16 * kCyclesPerMs);
    EXPECT_EQ(rig.left.size(), 512u);
    EXPECT_TRUE(rig.spu->autoDmaActive(0));
    // None for 20 ms: the stream ends and the frames held back are mixed.
    rig.runTo(40 * kCyclesPerMs);
    EXPECT_EQ(rig.left.size(), 40u * 48);
    EXPECT_FALSE(rig.spu->autoDmaActive(0));

    // The IOP's clock jumping 1.5 s: all but the last 50 ms are given up.
    const uint64_t lostBefore = Spu2::lostFrames(), clockBefore = SoundClock::frames();
    rig.left.clear();
    rig.cycles += 1500 * kCyclesPerMs;
    rig.spu->tick();
    rig.collect();
    EXPECT_EQ(Spu2::lostFrames() - lostBefore, 72000u - 2400);
    EXPECT_EQ(rig.left.size(), 2400u);
    EXPECT_EQ(SoundClock::frames() - clockBefore, 2400u) << "lost frames are not in SoundClock";
}

// An interrupt the mix raises while it catches up to an access carries the
// IOP time of the frame that raised it, not that of the access; one an
// access raises itself carries the access's.
TEST(Spu2IopClock, AnInterruptCarriesTheIopTimeOfTheFrameThatRaisedIt) {
    constexpr uint64_t kFrame = Spu2::kIopCyclesPerFrame;
    IopClockRig rig;
    writeBlocks(*rig.spu, 0x1000, std::vector<AdpcmBlock>(4, flatBlock(0x02)));
    setWord(*rig.spu, 0x19C, 0x100C);  // IRQA inside the voice's second block
    rig.spu->writeRegister(0x19A, 0x40);
    setUpVoice(*rig.spu, 0, 0, 0x1000, 0x1000);
    rig.cycles = 100 * kFrame + 5;
    keyOn(*rig.spu, 0, 0);  // heard from frame 100: its second block is fetched in frame 128
    uint64_t raisedAt = 0;
    EXPECT_EQ(rig.spu->takeInterrupt(raisedAt), -1);

    rig.cycles = 200 * kFrame + 17;
    rig.spu->writeRegister(0x180, 0);  // any write: the mix catches up over frame 128
    EXPECT_EQ(rig.spu->takeInterrupt(raisedAt), 9);
    EXPECT_EQ(raisedAt, 128 * kFrame);
    EXPECT_EQ(rig.spu->takeInterrupt(raisedAt), -1);

    // A data-port write at IRQA raises it at the write's own time.
    setWord(*rig.spu, 0x1A8, 0x100C);
    rig.cycles = 300 * kFrame + 9;
    rig.spu->writeRegister(0x1AC, 0);
    EXPECT_EQ(rig.spu->takeInterrupt(raisedAt), 9);
    EXPECT_EQ(raisedAt, 300 * kFrame + 9);

    // A stream's last block begins in the first frame mixed after its
    // transfer; the read that catches up later finds the frame's time.
    std::vector<uint8_t> ram(0x200000, 0);
    rig.spu->writeRegister(0x1B0, 1);
    rig.cycles = 400 * kFrame + 3;
    ASSERT_FALSE(rig.spu->dmaTransfer(0, ram.data(), 0x200000, 0, 256, true));
    rig.cycles = 450 * kFrame;
    rig.spu->readRegister(0x344);
    EXPECT_EQ(rig.spu->takeInterrupt(raisedAt), 36);
    EXPECT_EQ(raisedAt, 400 * kFrame);
}

}  // namespace
}  // namespace vektest
