// The time-stretcher between the output ring and the device: its switches,
// priming, overflow and underrun, and a steady device stream from a producer
// that delivers in bursts.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "audio/audio_output_ring.h"
#include "audio/audio_stretch.h"

namespace vektest {
namespace {

// Two rigs can run side by side, each with its own mixing clock.
uint64_t gFakeClocks[2] = {};
template <int I>
uint64_t fakeClock() {
    return gFakeClocks[I];
}

struct StretchRig {
    int clock;
    std::unique_ptr<AudioFrameRing> ring = std::make_unique<AudioFrameRing>(false);
    std::unique_ptr<AudioStretcher> stretcher;
    std::vector<int16_t> out = std::vector<int16_t>(2048 * 2);
    uint64_t phase = 0;

    explicit StretchRig(uint32_t target = AudioStretcher::kDefaultTargetFrames, int clockIndex = 0)
        : clock(clockIndex),
          stretcher(std::make_unique<AudioStretcher>(*ring, clockIndex == 0 ? &fakeClock<0> : &fakeClock<1>)) {
        stretcher->setup(true, target, true);
    }
    // A 1 kHz tone, so that silence in the output is a gap and not the signal.
    void produce(uint32_t frames) {
        for (uint32_t i = 0; i < frames; ++i, ++phase) {
            const int16_t v = int16_t(8000.0 * std::sin(2.0 * M_PI * double(phase) / 48.0));
            ring->push(AudioFrameRing::packFrame(v, v));
        }
        gFakeClocks[clock] += frames;
    }
    uint32_t pull(uint32_t n = 1024) { return stretcher->fillDeviceBuffer(out.data(), n); }
};

TEST(AudioStretch, SwitchesReadAsTheirTablesSay) {
    struct Case {
        const char* value;
        bool on;
    };
    for (const Case& c : {Case{"0", false}, Case{"00", true}, Case{"1", true}, Case{"no", true}, Case{nullptr, true}}) {
        EXPECT_EQ(AudioStretcher::stretchSwitchOn(c.value), c.on) << (c.value ? c.value : "unset");
    }
    struct Target {
        const char* value;
        uint32_t frames;
    };
    constexpr uint32_t kDefault = AudioStretcher::kDefaultTargetFrames;
    for (const Target& t : {Target{"4", kDefault}, Target{"201", kDefault}, Target{"5", 240}, Target{"200", 9600},
                            Target{"15", 720}, Target{"x", kDefault}, Target{"20ms", kDefault}, Target{" 30 ", 1440},
                            Target{nullptr, kDefault}}) {
        EXPECT_EQ(AudioStretcher::targetFromMilliseconds(t.value), t.frames) << (t.value ? t.value : "unset");
    }
}

TEST(AudioStretch, SilentUntilPrimedThenPrimesAtTheThresholdDroppingNothing) {
    StretchRig rig;
    const uint32_t threshold = AudioStretcher::kDefaultTargetFrames + 1024 + 2400;
    rig.produce(threshold - 1);
    EXPECT_EQ(rig.pull(), 0u);
    EXPECT_TRUE(std::all_of(rig.out.begin(), rig.out.begin() + 2048, [](int16_t s) { return s == 0; }));
    EXPECT_FALSE(rig.stretcher->primed());
    EXPECT_EQ(rig.ring->available(), threshold - 1) << "the ring keeps filling meanwhile";
    rig.produce(1);
    const uint64_t readBefore = rig.ring->readCounter();
    EXPECT_EQ(rig.pull(), 1024u);
    EXPECT_TRUE(rig.stretcher->primed());
    EXPECT_LE(rig.ring->readCounter() - readBefore, uint64_t(threshold)) << "nothing dropped, only read";
    EXPECT_GT(rig.ring->available() + 1024, 0u);
}

TEST(AudioStretch, AnOverfullQueueIsCutBackAndADryRingUnprimes) {
    StretchRig rig;
    rig.produce(5000);
    ASSERT_EQ(rig.pull(), 1024u);
    const uint32_t troubleBefore = rig.stretcher->troubleCount();
    rig.produce(14000);
    ASSERT_EQ(rig.pull(), 1024u);
    EXPECT_LE(rig.ring->available(), AudioStretcher::kDefaultTargetFrames + 1024 + 2400)
        << "cut back to the threshold at once";
    EXPECT_NE(rig.stretcher->troubleCount(), troubleBefore);

    // Drain dry: the held audio plays out into a short buffer, zeros after
    // it; then the device hears silence until the queue has refilled to
    // the threshold, and the sound fades in.
    uint32_t given = 1024;
    for (int i = 0; i < 20 && given == 1024; ++i) given = rig.pull();
    ASSERT_LT(given, 1024u);
    EXPECT_TRUE(std::all_of(rig.out.begin() + 2 * given, rig.out.begin() + 2048, [](int16_t s) { return s == 0; }));
    EXPECT_FALSE(rig.stretcher->primed());
    rig.produce(1000);
    EXPECT_EQ(rig.pull(), 0u);
    EXPECT_TRUE(std::all_of(rig.out.begin(), rig.out.begin() + 2048, [](int16_t s) { return s == 0; }));
    EXPECT_FALSE(rig.stretcher->primed());
    // The sound may come back within the buffer, after zeros; it fades in.
    rig.produce(5000);
    given = rig.pull();
    ASSERT_GT(given, 0u);
    EXPECT_TRUE(rig.stretcher->primed());
    const size_t first = 1024 - given;
    EXPECT_TRUE(std::all_of(rig.out.begin(), rig.out.begin() + 2 * first, [](int16_t s) { return s == 0; }));
    EXPECT_LE(std::abs(rig.out[2 * first]) + std::abs(rig.out[2 * first + 1]),
              2 * 8000 / int(AudioStretcher::kFadeFrames) + 2)
        << "the restart fades in";
}

// A long target puts the threshold (target + buffer + 50 ms) above the
// 250 ms overflow mark; a queue between the two is short of its target and
// must keep every frame, not be cut by a negative amount. A short target
// must not let the tempo swing to its ends on the producer's jitter.
TEST(AudioStretch, EveryAllowedTargetKeepsASteadyProducerWhole) {
    const uint32_t perBuffer[] = {1072, 976, 1024, 1048, 1000};  // 1,024 ± 48, 1,024 on average
    for (uint32_t ms = 5; ms <= 200; ++ms) {
        StretchRig rig(ms * 48);
        uint32_t calls = 0, startedAt = 0, shortBuffers = 0, zeroRun = 0, longestZeroRun = 0;
        bool started = false;
        for (; calls < 80 + startedAt; ++calls) {
            rig.produce(perBuffer[calls % 5]);
            const uint32_t given = rig.pull();
            if (!started && given == 0) continue;
            if (!started) {
                started = true;
                startedAt = calls;
            }
            if (given < 1024) ++shortBuffers;
            for (uint32_t i = 0; i < 1024; ++i) {
                zeroRun = rig.out[2 * i] == 0 && rig.out[2 * i + 1] == 0 ? zeroRun + 1 : 0;
                longestZeroRun = std::max(longestZeroRun, zeroRun);
            }
            if (calls > 400) break;
        }
        ASSERT_TRUE(started) << ms << " ms";
        EXPECT_EQ(shortBuffers, 0u) << ms << " ms";
        // The tone passes zero for a frame or two; a dropped ring is a buffer of zeros.
        EXPECT_LT(longestZeroRun, 8u) << ms << " ms";
        EXPECT_TRUE(rig.stretcher->primed()) << ms << " ms";
    }
}

// A host stall: the producer stops for nine device buffers (192 ms) and
// then goes on where it was, as the game's clock does. The device hears
// the queue play out and fade, silence while the queue refills, and the
// sound fade back in. No step between frames is steeper than the tone's
// own, and the silence is no longer than the stall and one device buffer:
// what the ring and the stretcher held when it began is played, and the
// same lead is laid again before the sound comes back.
TEST(AudioStretch, AStallFadesOutAfterTheLeadAndFadesBackInWithoutClicks) {
    // One vsync's 800 frames at a time, 1,024 a device buffer on average.
    std::vector<uint32_t> vsyncs;
    for (uint32_t owed = 0; vsyncs.size() < 25;) {
        uint32_t frames = 0;
        for (owed += 1024; owed >= 800; owed -= 800) frames += 800;
        vsyncs.push_back(frames);
    }
    struct Case {
        const char* what;
        std::vector<uint32_t> perBuffer;  // frames made before each device buffer, in turn
        int stallFrom = 300;              // the first device buffer with nothing made
    };
    const Case cases[] = {
        {"1,024 ± 48 frames a buffer", {1072, 976, 1024, 1048, 1000}},
        {"one vsync's 800 frames at a time", vsyncs},
        // Three buffers of 800 after the stall: the restart is short of
        // frames before the stretcher has output.
        {"vsyncs, 800 a buffer after the stall", vsyncs, 320},
        // The ring runs dry at another point of the wave.
        {"vsyncs 4% fast", {800, 800, 1600, 800, 800, 1600, 800, 1600, 800, 800, 1600, 800}},
    };
    for (const Case& c : cases) {
        StretchRig rig, unstalled(AudioStretcher::kDefaultTargetFrames, 1);  // the same producer, without the stall
        const auto made = [&](int call) { return c.perBuffer[size_t(call) % c.perBuffer.size()]; };
        std::vector<int16_t> heard;
        uint32_t queuedAtStall = 0, shortAfterRecovery = 0;
        double tempoSum = 0, unstalledTempoSum = 0;  // over the last 200 buffers
        double queueSum = 0, unstalledQueueSum = 0;
        const int stallFrom = c.stallFrom, stallCalls = 9;
        for (int call = 0; call < 900; ++call) {
            if (call == stallFrom) queuedAtStall = rig.stretcher->queuedFrames();
            const uint32_t frames = made(call);  // the game's clock goes on through the stall
            if (call < stallFrom || call >= stallFrom + stallCalls) rig.produce(frames);
            unstalled.produce(frames);
            unstalled.pull();
            const uint32_t given = rig.pull();
            if (call >= 700) {
                tempoSum += rig.stretcher->lastTempo();
                unstalledTempoSum += unstalled.stretcher->lastTempo();
                queueSum += rig.stretcher->queuedFrames();
                unstalledQueueSum += unstalled.stretcher->queuedFrames();
            }
            if (call > stallFrom + 300 && given < 1024) ++shortAfterRecovery;
            heard.insert(heard.end(), rig.out.begin(), rig.out.begin() + 2048);
        }
        ASSERT_GT(queuedAtStall, 0u) << c.what;

        // The tone's own steepest step: 8,000 × 2π / 48 a frame.
        const double ownSlope = 8000.0 * 2.0 * M_PI / 48.0;
        int32_t steepest = 0;
        size_t steepestAt = 0;
        size_t zeroRun = 0, longestZeroRun = 0;
        const size_t firstSound = 4 * 1024;  // past the first priming
        for (size_t f = firstSound; f < heard.size() / 2; ++f) {
            for (size_t ch = 0; ch < 2; ++ch) {
                const int32_t step = std::abs(int32_t(heard[2 * f + ch]) - int32_t(heard[2 * (f - 1) + ch]));
                if (step > steepest) {
                    steepest = step;
                    steepestAt = f;
                }
            }
            zeroRun = heard[2 * f] == 0 && heard[2 * f + 1] == 0 ? zeroRun + 1 : 0;
            longestZeroRun = std::max(longestZeroRun, zeroRun);
        }
        EXPECT_LE(double(steepest), ownSlope * 1.25)
            << c.what << ": at frame " << steepestAt << ", the stall at " << stallFrom * 1024;
        const uint32_t stallFrames = uint32_t(stallCalls) * 1024;
        EXPECT_LE(longestZeroRun, size_t(stallFrames + 1024)) << c.what << ": stall " << stallFrames << " frames";
        EXPECT_GT(longestZeroRun, 0u) << c.what << ": the stall is heard";

        // Recovery: no further gaps, and the queue and the tempo where the
        // same producer keeps them without a stall.
        EXPECT_EQ(shortAfterRecovery, 0u) << c.what;
        EXPECT_NEAR(queueSum / 200.0, unstalledQueueSum / 200.0, 240.0) << c.what;
        EXPECT_NEAR(tempoSum / 200.0, unstalledTempoSum / 200.0, 0.01) << c.what;
    }
}

TEST(AudioStretch, BurstyProducersGiveASteadyStreamWithBoundedTempo) {
    struct Case {
        const char* what;
        uint32_t burst;  // frames per burst
        double rate;     // producer frames per device frame
        uint32_t target = AudioStretcher::kDefaultTargetFrames;
    };
    const Case cases[] = {
        {"one vsync's frames at a time", 800, 1.0},
        {"two vsyncs' frames at a time, with a 40 ms target", 1600, 1.0, 1920},
        {"small bursts", 240, 1.0},
        {"a producer 2% fast", 800, 1.02},
        {"a producer 2% slow", 800, 0.98},
    };
    for (const Case& c : cases) {
        StretchRig rig(c.target);
        rig.produce(4800);
        double owed = 0;
        bool primed = false;
        uint64_t gaps = 0, calls = 0;
        float tempoMin = 10, tempoMax = 0;
        for (int call = 0; call < 1400; ++call) {  // 30 s of 1,024-frame buffers
            owed += 1024 * c.rate;
            while (owed >= c.burst) {
                rig.produce(c.burst);
                owed -= c.burst;
            }
            const uint32_t given = rig.pull();
            if (given == 1024) primed = true;
            if (primed && given < 1024) ++gaps;
            if (primed) {
                ++calls;
                tempoMin = std::min(tempoMin, rig.stretcher->lastTempo());
                tempoMax = std::max(tempoMax, rig.stretcher->lastTempo());
            }
        }
        EXPECT_TRUE(primed) << c.what;
        EXPECT_EQ(gaps, 0u) << c.what;
        EXPECT_GE(tempoMin, 0.5f) << c.what;
        EXPECT_LE(tempoMax, 2.0f) << c.what;
        const AudioStretchStatistics s = rig.stretcher->statistics();
        EXPECT_GT(s.given, 0u);
    }
}

}  // namespace
}  // namespace vektest
