#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "gs/gs_cpu_backend.h"

// A whole display capture (VRAM copy, read-out and packing) of a 640 x 448
// frame, beside a linear memcpy of the picture's bytes.

namespace {

struct CaptureBench {
    std::vector<uint8_t> vram = std::vector<uint8_t>(kGSVramBytes, 0x5A);
    std::unique_ptr<GSCpuBackend> backend = std::make_unique<GSCpuBackend>();
    CaptureBench() { backend->attachVram(vram.data(), kGSVramBytes); }
};

void captureFrame(benchmark::State& state, uint32_t psm) {
    static CaptureBench bench;
    GSDisplaySnapshot snapshot;
    snapshot.pmode = 1;
    snapshot.dispfb1 = uint64_t(10) << 9 | uint64_t(psm) << 15;
    snapshot.display1 = uint64_t(2559) << 32 | uint64_t(447) << 44;
    for (auto _ : state) {
        GSDisplayImage image = bench.backend->captureDisplay(snapshot);
        benchmark::DoNotOptimize(image.pixels.data());
    }
    state.counters["frames/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void linearPicture(benchmark::State& state) {
    std::vector<uint8_t> source(640 * 448 * 4, 1), target(640 * 512 * 4);
    for (auto _ : state) {
        std::memcpy(target.data(), source.data(), source.size());
        benchmark::ClobberMemory();
    }
    state.counters["frames/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK_CAPTURE(captureFrame, CT32, kPSMCT32)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(captureFrame, CT16, kPSMCT16)->Unit(benchmark::kMicrosecond);
BENCHMARK(linearPicture)->Unit(benchmark::kMicrosecond);
