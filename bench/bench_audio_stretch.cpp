// One second of device buffers through the time-stretcher, fed a vblank's
// frames at a time, beside the plain reference of SoundTouch alone at tempo
// 1 over the same frames with the same conversions: what the steering and
// the resampler add to SoundTouch's own work. One iteration is one second
// of sound, so its time over a second is the share of one core of the
// audio device's thread.

#include <benchmark/benchmark.h>
#include <soundtouch/SoundTouch.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "audio/audio_output_ring.h"
#include "audio/audio_stretch.h"

namespace {

constexpr uint32_t kBufferFrames = 1024;
constexpr uint32_t kBuffersPerSecond = 47;  // 48,128 frames

uint64_t gMixed = 0;
uint64_t mixed() { return gMixed; }

int16_t sample(uint64_t frame) { return int16_t(8000.0 * std::sin(double(frame % 480) * (2.0 * M_PI / 480.0))); }

// A producer that brings each vblank's frames at once, 48,000 a second,
// against a device that takes 1,024 at a time at the same rate.
struct BurstFeed {
    AudioFrameRing& ring;
    uint64_t made = 0, vblank = 0, taken = 0;
    void before(uint32_t n) {
        taken += n;
        for (;;) {
            const uint64_t due = (vblank + 1) * 48000 * 16683 / 1000000;
            if (due > taken + 2400) break;  // it arrives after this buffer
            for (; made < due; ++made) {
                const int16_t s = sample(made);
                ring.push(AudioFrameRing::packFrame(s, s));
            }
            gMixed = made;
            ++vblank;
        }
    }
};

void BM_StretcherDeviceSecond(benchmark::State& state) {
    gMixed = 0;
    auto ring = std::make_unique<AudioFrameRing>(false);
    auto stretcher = std::make_unique<AudioStretcher>(*ring, &mixed);
    stretcher->setup(true, AudioStretcher::kDefaultTargetFrames, true);
    BurstFeed feed{*ring};
    std::vector<int16_t> out(kBufferFrames * 2);
    for (int i = 0; i < 20 * int(kBuffersPerSecond); ++i) {  // settled, as after 20 s
        feed.before(kBufferFrames);
        stretcher->fillDeviceBuffer(out.data(), kBufferFrames);
    }
    uint64_t given = 0;
    for (auto _ : state) {
        for (uint32_t b = 0; b < kBuffersPerSecond; ++b) {
            feed.before(kBufferFrames);
            given += stretcher->fillDeviceBuffer(out.data(), kBufferFrames);
        }
        benchmark::DoNotOptimize(out.data());
    }
    if (given != uint64_t(state.iterations()) * kBuffersPerSecond * kBufferFrames) state.SkipWithError("short buffers");
    state.counters["core_share_pct"] = benchmark::Counter(double(state.iterations()) / 100.0,
                                                          benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The plain reference: SoundTouch with the stretcher's settings at tempo 1,
// fed 64 frames at a time as floats and read 1,024 at a time back into
// 16-bit frames.
void BM_ReferenceSoundTouchSecond(benchmark::State& state) {
    soundtouch::SoundTouch st;
    configureStretcherSoundTouch(st);
    st.setTempo(1.0);
    float put[64 * 2], received[1024 * 2];
    std::vector<int16_t> out(kBufferFrames * 2);
    uint64_t made = 0;
    const auto fill = [&]() {
        uint32_t given = 0;
        while (given < kBufferFrames) {
            const uint32_t got = st.receiveSamples(received, std::min(1024u, kBufferFrames - given));
            for (uint32_t i = 0; i < got * 2; ++i) {
                const float v = std::clamp(received[i] * 32768.0f, -32768.0f, 32767.0f);
                out[size_t(given) * 2 + i] = int16_t(std::lround(v));
            }
            given += got;
            if (got != 0) continue;
            for (uint32_t i = 0; i < 64; ++i, ++made) put[2 * i] = put[2 * i + 1] = float(sample(made)) / 32768.0f;
            st.putSamples(put, 64);
        }
    };
    for (int i = 0; i < 20 * int(kBuffersPerSecond); ++i) fill();
    for (auto _ : state) {
        for (uint32_t b = 0; b < kBuffersPerSecond; ++b) fill();
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["core_share_pct"] = benchmark::Counter(double(state.iterations()) / 100.0,
                                                          benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

}  // namespace

BENCHMARK(BM_StretcherDeviceSecond)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReferenceSoundTouchSecond)->Unit(benchmark::kMillisecond);
