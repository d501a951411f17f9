// The stretcher on one virtual clock: a producer that delivers the SPU2's
// frames in vblank bursts, each arriving with some host jitter, and a device
// that pulls its buffers at its own steady rate. What the device plays is
// timed note by note, gaps are counted, and the queue is watched, as a
// player would hear them.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "audio/audio_output_ring.h"
#include "audio/audio_stretch.h"
#include "tests/support/note_starts.h"

namespace vektest {
namespace {

uint64_t gMixed = 0;  // the frames the simulated SPU2 has mixed
uint64_t mixedFrames() { return gMixed; }

constexpr double kRate = 48000.0;
constexpr int32_t kLevel = 8000;
constexpr uint32_t kNoteFrames = 10560;  // a note every 220 ms of the producer's time
constexpr uint32_t kNoteLength = 2400;   // each sounding 50 ms

// The same jitter on every platform and library.
struct Seeded {
    uint64_t state;
    double unit() {  // [0, 1)
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return double(state >> 11) * 0x1.0p-53;
    }
};

// The producer stops at host time `at` for `seconds` and then goes on from
// where it was, as the vblank clock does after a host stall; the first two
// vblanks after it may arrive at once.
struct Stall {
    double at;
    double seconds;
    bool twoVblanksTogether;
};

// The output's notes, found as it streams by: noteStarts over a window that
// keeps enough of what it has seen for the quiet before the next note.
class NoteTimer {
public:
    void add(const int16_t* stereo, uint32_t frames) {
        for (uint32_t i = 0; i < frames; ++i) window_.push_back(stereo[2 * i]);
        if (window_.size() >= 4 * 48000) scan();
    }
    const std::vector<uint64_t>& onsets() {
        scan();
        return onsets_;
    }

private:
    static constexpr size_t kQuiet = 2000, kFollow = 96;
    void scan() {
        if (window_.size() < kQuiet + kFollow) return;
        const size_t done = window_.size() - kFollow;
        for (const size_t s : noteStarts(window_, kLevel, kQuiet, kFollow)) {
            if (s < done && (onsets_.empty() || start_ + s > onsets_.back())) onsets_.push_back(start_ + s);
        }
        const size_t keep = done - kQuiet;
        window_.erase(window_.begin(), window_.begin() + std::ptrdiff_t(keep));
        start_ += keep;
    }
    std::vector<int16_t> window_;
    uint64_t start_ = 0;
    std::vector<uint64_t> onsets_;
};

struct BurstSim {
    enum class Sound { Notes, Tone };
    // The set-up.
    uint32_t target = AudioStretcher::kDefaultTargetFrames;
    double deviceRate = kRate;  // the device's frames per host second
    uint32_t deviceFrames = 1024;
    double vblank = 0.016683;
    double jitter = 0.004;  // each burst arrives up to this much early or late
    uint64_t seed = 1;
    Sound sound = Sound::Notes;
    std::vector<Stall> stalls;

    std::unique_ptr<AudioFrameRing> ring = std::make_unique<AudioFrameRing>(false);
    std::unique_ptr<AudioStretcher> stretcher;
    std::vector<int16_t> out;

    // Runs for `seconds` of host time; `heard` sees every device buffer and
    // the frames the stretcher said it gave.
    void run(double seconds, const std::function<void(const int16_t*, uint32_t, uint32_t)>& heard) {
        gMixed = 0;
        stretcher = std::make_unique<AudioStretcher>(*ring, &mixedFrames);
        stretcher->setup(true, target, true);
        out.assign(size_t(deviceFrames) * 2, 0);
        Seeded random{seed};
        uint64_t vblankIndex = 0, made = 0;
        double shift = 0.0, lastArrival = 0.0;
        size_t nextStall = 0;
        bool mergeNext = false;
        double arrival = 0.0;
        const auto plan = [&]() {  // the host time at which vblankIndex arrives
            double nominal = double(vblankIndex) * vblank + shift;
            if (nextStall < stalls.size() && nominal >= stalls[nextStall].at) {
                shift += stalls[nextStall].seconds;
                nominal += stalls[nextStall].seconds;
                mergeNext = stalls[nextStall].twoVblanksTogether;
                ++nextStall;
            }
            arrival = std::max(lastArrival, nominal + (2.0 * random.unit() - 1.0) * jitter);
            if (mergeNext) {  // this one waits for the next
                arrival = std::max(arrival, nominal + vblank);
                mergeNext = false;
            }
            lastArrival = arrival;
        };
        plan();
        for (uint64_t call = 0;; ++call) {
            const double now = double(call) * double(deviceFrames) / deviceRate;
            if (now >= seconds) break;
            while (arrival <= now) {
                const uint64_t due = uint64_t(std::floor(double(vblankIndex + 1) * vblank * kRate));
                produce(due - made, made);
                made = due;
                ++vblankIndex;
                plan();
            }
            const uint32_t given = stretcher->fillDeviceBuffer(out.data(), deviceFrames);
            heard(out.data(), deviceFrames, given);
        }
    }

    void produce(uint64_t frames, uint64_t first) {
        for (uint64_t f = first; f < first + frames; ++f) {
            double v = 0.0;
            if (sound == Sound::Tone || f % kNoteFrames < kNoteLength) {
                v = double(kLevel) * std::sin(2.0 * M_PI * double(f % 48) / 48.0);  // 1 kHz
            }
            const int16_t s = int16_t(std::lround(v));
            ring->push(AudioFrameRing::packFrame(s, s));
        }
        gMixed += frames;
    }
};

// Under the sanitizers the long runs are cut short; SoundTouch's own work
// sets their pace.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr double kLongRun = 60.0, kShortRun = 60.0, kTargetRun = 1.0;
#else
constexpr double kLongRun = 600.0, kShortRun = 120.0, kTargetRun = 2.0;
#endif

// The melody's time at the device: bursts of a vblank's frames with 4 ms
// of host jitter, a device exactly at 48 kHz and 0.5% either side of it.
// Every spacing between two notes is the score's, scaled by the loop's
// measured period, within 2 ms; once settled, every 5-second period's
// speed stays within 1% of the clocks' ratio, the resampler alone
// following them; and the queue is no longer than the old stretcher kept
// it (88 ms on average with this producer).
TEST(AudioStretchTiming, VblankBurstsKeepTheMelodyInTimeAtTheDevice) {
    struct Case {
        const char* what;
        double deviceRate;
        double seconds;
    };
    const Case cases[] = {
        {"a device at 48 kHz", kRate, kLongRun},
        {"a device 0.5% fast", kRate * 1.005, kShortRun},
        {"a device 0.5% slow", kRate * 0.995, kShortRun},
    };
    for (const Case& c : cases) {
        BurstSim sim;
        sim.deviceRate = c.deviceRate;
        NoteTimer notes;
        const double ratio = kRate / c.deviceRate;
        uint64_t frames = 0, shortBuffers = 0, periods = 0, wideSpeeds = 0, stretched = 0;
        bool started = false;
        double speedMin = 10.0, speedMax = 0.0, queueSum = 0.0;
        sim.run(c.seconds, [&](const int16_t* stereo, uint32_t n, uint32_t given) {
            if (given == n) started = true;
            if (started && given < n) ++shortBuffers;
            notes.add(stereo, n);
            frames += n;
            if (frames > 240000 * 4 && sim.stretcher->stretchTempo() != 1.0f) ++stretched;
            if (frames % 240000 >= n) return;  // a 5-second period ends here
            const AudioStretchStatistics s = sim.stretcher->statistics();
            sim.stretcher->resetStatistics();
            if (frames < 240000 * 4) return;  // settling
            ++periods;
            speedMin = std::min(speedMin, s.tempoMin);
            speedMax = std::max(speedMax, s.tempoMax);
            if (std::fabs(s.tempoMin / ratio - 1.0) > 0.01 || std::fabs(s.tempoMax / ratio - 1.0) > 0.01) ++wideSpeeds;
            queueSum += s.queueAverageMs;
        });
        EXPECT_EQ(shortBuffers, 0u) << c.what;
        EXPECT_EQ(wideSpeeds, 0u) << c.what << ": speed " << speedMin << " to " << speedMax << ", the clocks' ratio "
                                  << ratio;
        EXPECT_EQ(stretched, 0u) << c.what << ": the resampler alone follows the clocks";
        EXPECT_NEAR(sim.stretcher->clockRatio(), ratio, 0.001) << c.what;
        ASSERT_GT(periods, 0u);
        EXPECT_LE(queueSum / double(periods), 88.0) << c.what;

        const std::vector<uint64_t>& on = notes.onsets();
        ASSERT_GE(on.size(), size_t(c.seconds / 0.22) - 2) << c.what << ": every note is heard";
        const double period = double(on.back() - on.front()) / double(on.size() - 1);
        // The latency moves by less than 25 ms between the first note and the last.
        EXPECT_NEAR(period, double(kNoteFrames) * c.deviceRate / kRate, 1200.0 / double(on.size() - 1)) << c.what;
        const double allowed = 0.002 * c.deviceRate;
        size_t worst = 1;
        for (size_t i = 1; i < on.size(); ++i) {
            if (std::fabs(double(on[i] - on[i - 1]) - period) > std::fabs(double(on[worst] - on[worst - 1]) - period)) {
                worst = i;
            }
        }
        EXPECT_LE(std::fabs(double(on[worst] - on[worst - 1]) - period), allowed)
            << c.what << ": the note at " << double(on[worst]) / c.deviceRate << " s";
    }
}

// With the same producer, every target the switch allows keeps the device
// fed once it has started: the target counts from the queue's low point
// between the bursts, so that even 5 ms is held.
TEST(AudioStretchTiming, EveryAllowedTargetKeepsVblankBurstsWhole) {
    for (uint32_t ms = 5; ms <= 200; ++ms) {
        BurstSim sim;
        sim.target = ms * 48;
        sim.seed = ms;
        sim.sound = BurstSim::Sound::Tone;
        uint64_t shortBuffers = 0;
        bool started = false;
        sim.run(kTargetRun, [&](const int16_t*, uint32_t n, uint32_t given) {
            if (given == n) started = true;
            if (started && given < n) ++shortBuffers;
        });
        EXPECT_TRUE(started) << ms << " ms";
        EXPECT_EQ(shortBuffers, 0u) << ms << " ms";
    }
}

// A host stall of the producer, as the vblank clock gives it: after it the
// producer brings only real time, and its first two vblanks may come at
// once. The device hears one silence, no longer than the stall and one
// device buffer, with no click on either side, then sound without a break;
// and two seconds later the queue is back where it was before the stall.
TEST(AudioStretchTiming, AStallLeavesOneGapAndTheQueueComesBack) {
    struct Case {
        const char* what;
        double seconds;
        bool together;
    };
    const Case cases[] = {
        {"0.2 s", 0.2, false},
        {"0.2 s, the first two vblanks at once", 0.2, true},
        {"1 s", 1.0, false},
        {"1 s, the first two vblanks at once", 1.0, true},
    };
    const double stallAt = 20.0;
    const double ownSlope = double(kLevel) * 2.0 * M_PI / 48.0;  // the tone's steepest step
    for (const Case& c : cases) {
        BurstSim sim;
        sim.sound = BurstSim::Sound::Tone;
        sim.stalls = {{stallAt, c.seconds, c.together}};
        const double back = stallAt + c.seconds;
        uint64_t frames = 0, zeroRun = 0, gaps = 0, longestGap = 0;
        int32_t steepest = 0;
        double steepestAt = 0.0, before = 0.0, after = 0.0;
        uint32_t beforeCount = 0, afterCount = 0;
        int16_t previous = 0;
        bool sounding = false;
        sim.run(back + 5.0, [&](const int16_t* stereo, uint32_t n, uint32_t) {
            const double now = double(frames) / kRate;
            for (uint32_t i = 0; i < n; ++i) {
                const int16_t v = stereo[2 * i];
                if (sounding || v != 0) {
                    const int32_t step = std::abs(int32_t(v) - int32_t(previous));
                    if (step > steepest) {
                        steepest = step;
                        steepestAt = double(frames + i) / kRate;
                    }
                }
                if (v == 0 && stereo[2 * i + 1] == 0) {
                    ++zeroRun;
                } else {
                    if (sounding && zeroRun >= 48) {  // a millisecond of silence is a gap
                        ++gaps;
                        longestGap = std::max(longestGap, zeroRun);
                    }
                    sounding = true;
                    zeroRun = 0;
                }
                previous = v;
            }
            frames += n;
            const double queue = double(sim.stretcher->queuedFrames());
            if (now >= stallAt - 8.0 && now < stallAt) {
                before += queue;
                ++beforeCount;
            } else if (now >= back + 2.0 && now < back + 4.0) {
                after += queue;
                ++afterCount;
            }
        });
        EXPECT_EQ(gaps, 1u) << c.what;
        EXPECT_LE(double(longestGap), c.seconds * kRate + double(sim.deviceFrames)) << c.what;
        EXPECT_LE(double(steepest), ownSlope * 1.25) << c.what << ": at " << steepestAt << " s";
        ASSERT_GT(beforeCount, 0u);
        ASSERT_GT(afterCount, 0u);
        EXPECT_NEAR(after / afterCount / 48.0, before / beforeCount / 48.0, 5.0) << c.what << ": the queue in ms";
    }
}

}  // namespace
}  // namespace vektest
