#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "renderer/cpu_backend.h"

// The per-vsync read-out of a 640 x 448 frame, beside a linear memcpy of the
// picture's bytes:
// - Whole: the synchronous renderer's capture (VRAM copy, read-out) into the
//   image of the capture before, as the front end makes it every vsync;
// - WholeNewImage: the same into a new image each time (a fresh buffer);
// - Snapshot: the read-out alone from a VRAM image, as the banded renderer
//   makes it from its vsync snapshot;
// - TwoCircuits: the same with both circuits on, circuit 1 blended over
//   circuit 2 by its own alpha;
// - ...Reference: the per-pixel read and blend that the fast ones equal.

namespace {

enum class Capture { Whole, WholeNewImage, Snapshot, SnapshotReference, TwoCircuits, TwoCircuitsReference };

struct CaptureBench {
    std::vector<uint8_t> vram = std::vector<uint8_t>(kGSVramBytes, 0x5A);
    std::unique_ptr<GSCpuBackend> backend = std::make_unique<GSCpuBackend>();
    CaptureBench() { backend->attachVram(vram.data(), kGSVramBytes); }
};

void DisplayCapture(benchmark::State& state, uint32_t psm, Capture capture) {
    static CaptureBench bench;
    GSDisplaySnapshot snapshot;
    snapshot.pmode = 1;
    snapshot.dispfb1 = uint64_t(10) << 9 | uint64_t(psm) << 15;
    snapshot.display1 = uint64_t(2559) << 32 | uint64_t(447) << 44;
    if (capture == Capture::TwoCircuits || capture == Capture::TwoCircuitsReference) {
        snapshot.pmode = 3;
        snapshot.dispfb2 = uint64_t(0x100) | uint64_t(10) << 9 | uint64_t(psm) << 15;
        snapshot.display2 = snapshot.display1;
    }
    const bool reference = capture == Capture::SnapshotReference || capture == Capture::TwoCircuitsReference;
    GSDisplayImage kept;
    for (auto _ : state) {
        if (capture == Capture::WholeNewImage) {
            GSDisplayImage image;
            bench.backend->captureDisplay(snapshot, image);
            benchmark::DoNotOptimize(image.pixels.data());
        } else {
            if (capture == Capture::Whole)
                bench.backend->captureDisplay(snapshot, kept);
            else if (reference)
                GSCpuBackend::mergeCircuitsReference(*bench.backend, snapshot, kept);
            else
                GSCpuBackend::mergeCircuits(*bench.backend, snapshot, kept);
            benchmark::DoNotOptimize(kept.pixels.data());
            benchmark::ClobberMemory();
        }
    }
    state.counters["frames/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void DisplayCaptureLinearPicture(benchmark::State& state) {
    std::vector<uint8_t> source(640 * 448 * 4, 1), target(640 * 512 * 4);
    for (auto _ : state) {
        std::memcpy(target.data(), source.data(), source.size());
        benchmark::ClobberMemory();
    }
    state.counters["frames/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK_CAPTURE(DisplayCapture, CT32, kPSMCT32, Capture::Whole)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(DisplayCapture, CT32NewImage, kPSMCT32, Capture::WholeNewImage)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(DisplayCapture, CT16, kPSMCT16, Capture::Whole)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(DisplayCapture, CT32Snapshot, kPSMCT32, Capture::Snapshot)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(DisplayCapture, CT32SnapshotReference, kPSMCT32, Capture::SnapshotReference)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(DisplayCapture, CT16Snapshot, kPSMCT16, Capture::Snapshot)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(DisplayCapture, CT16SnapshotReference, kPSMCT16, Capture::SnapshotReference)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(DisplayCapture, CT32TwoCircuits, kPSMCT32, Capture::TwoCircuits)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(DisplayCapture, CT32TwoCircuitsReference, kPSMCT32, Capture::TwoCircuitsReference)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(DisplayCaptureLinearPicture)->Unit(benchmark::kMicrosecond);
