#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "diag/frame_capture.h"
#include "diag/sentinel.h"

// The black box's frame capture of one 640 x 448 picture, every call due for a
// thumbnail: the point sample of 312 x 234 pixels and the fold test against
// the newest record, beside a plain point-sampling loop over the same offsets.
// - Same: the picture repeats, so the fold compares the whole thumbnail;
// - Changing: every second picture differs, so records are started.

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 448;

std::vector<uint8_t> picture(uint8_t seed) {
    std::vector<uint8_t> p(size_t(kWidth) * kHeight * 4);
    for (size_t i = 0; i < p.size(); ++i) p[i] = uint8_t(i * 7 + seed);
    return p;
}

void FrameCaptureStep(benchmark::State& state, bool changing) {
    BlackBoxConfig config;
    BlackBox::FrameCapture capture(config);
    const std::vector<uint8_t> a = picture(1);
    const std::vector<uint8_t> b = picture(2);
    double now = 0.0;
    bool flip = false;
    for (auto _ : state) {
        capture.captureFrame(changing && flip ? b.data() : a.data(), kWidth, kHeight, now, nullptr);
        now += 0.04;
        flip = !flip;
    }
    benchmark::DoNotOptimize(capture.thumbnailsWritten.load());
}

void PointSampleReference(benchmark::State& state) {
    const std::vector<uint8_t> a = picture(1);
    std::vector<uint8_t> out(312 * 234 * 3);
    std::vector<int32_t> columns(312), rows(234);
    for (int i = 0; i < 312; ++i) columns[size_t(i)] = (kWidth * (2 * i + 1) / 624) * 4;
    for (int j = 0; j < 234; ++j) rows[size_t(j)] = (kHeight * (2 * j + 1) / 468) * kWidth * 4;
    for (auto _ : state) {
        uint8_t* o = out.data();
        for (int j = 0; j < 234; ++j) {
            const uint8_t* row = a.data() + rows[size_t(j)];
            for (int i = 0; i < 312; ++i, o += 3) std::memcpy(o, row + columns[size_t(i)], 3);
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
}

}  // namespace

BENCHMARK_CAPTURE(FrameCaptureStep, Same, false);
BENCHMARK_CAPTURE(FrameCaptureStep, Changing, true);
BENCHMARK(PointSampleReference);

// The picture sentinel's analysis of one 640 x 448 picture (all four checks,
// two pictures alternating so that the flicker check works on every frame),
// beside a plain pass that reads the same 4 x 6,144 pixels.
namespace {

void SentinelAnalysis(benchmark::State& state) {
    BlackBoxConfig config;
    Sentinel sentinel(config, nullptr);
    const std::vector<uint8_t> a = picture(1);
    const std::vector<uint8_t> b = picture(9);
    SentinelFinding findings[8];
    uint64_t frame = 0;
    for (auto _ : state) {
        ++frame;
        benchmark::DoNotOptimize(sentinel.analyseFrame(frame % 2 ? a.data() : b.data(), kWidth, kHeight, 0, frame,
                                                       double(frame) / 60.0, findings, 8));
    }
}

void SentinelSampleReference(benchmark::State& state) {
    const std::vector<uint8_t> a = picture(1);
    std::vector<uint8_t> out(96 * 64 * 3);
    for (auto _ : state) {
        uint8_t* o = out.data();
        for (int j = 0; j < 64; ++j) {
            const uint8_t* r0 = a.data() + size_t(kHeight * (4 * j + 1) / 256) * kWidth * 4;
            const uint8_t* r1 = a.data() + size_t(kHeight * (4 * j + 3) / 256) * kWidth * 4;
            for (int i = 0; i < 96; ++i, o += 3) {
                const size_t c0 = size_t(kWidth * (4 * i + 1) / 384) * 4, c1 = size_t(kWidth * (4 * i + 3) / 384) * 4;
                for (int k = 0; k < 3; ++k) o[k] = uint8_t((r0[c0 + k] + r0[c1 + k] + r1[c0 + k] + r1[c1 + k] + 2) / 4);
            }
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
}

}  // namespace

BENCHMARK(SentinelAnalysis);
BENCHMARK(SentinelSampleReference);
