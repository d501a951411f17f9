#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench_gs_triangle_frame.h"
#include "renderer/bande.h"

// The recorded frame of the band-rasterizer benchmark drawn by the banded
// renderer with 1, 2, 4, 6 and 8 band workers: each iteration queues the
// frame's 200 triangles and waits for them to be drawn (wall-clock time), so
// the scaling with workers reads off one run. Beside it, the same frame drawn
// whole by the band rasterizer on the calling thread alone.

namespace {

using bench_gs_frame::Frame;
using bench_gs_frame::frameOf;

void setCounters(benchmark::State& state, const Frame& frame, std::chrono::steady_clock::time_point start) {
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    state.counters["Mpixel/s"] =
        benchmark::Counter(double(frame.coveredPixels) * double(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
    state.counters["ms/frame"] = benchmark::Counter(ms, benchmark::Counter::kAvgIterations);
}

void bandeFrame(benchmark::State& state, bool shaded) {
    const std::string workers = std::to_string(state.range(0));
    setenv("VEK_GSTHREAD", workers.c_str(), 1);
    auto bande = std::make_unique<GSBande>();
    unsetenv("VEK_GSTHREAD");
    std::vector<uint8_t> vram(kGSVramBytes, 0);
    bande->attachVram(vram.data(), kGSVramBytes);
    const Frame& frame = frameOf(shaded);
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        for (const GSPrimitive& p : frame.triangles) bande->drawPrimitive(p);
        bande->drain();
        benchmark::ClobberMemory();
    }
    setCounters(state, frame, start);
}

// One thread, no queue: the frame drawn whole by the band rasterizer.
void serialFrame(benchmark::State& state, bool shaded) {
    std::vector<uint8_t> vram(kGSVramBytes, 0);
    GSCpuBackend backend;
    backend.attachVram(vram.data(), kGSVramBytes);
    std::unique_ptr<GSDrawState> drawState = GSCpuBackend::createThreadScratch();
    const Frame& frame = frameOf(shaded);
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        for (const GSPrimitive& p : frame.triangles)
            backend.drawPrimitiveBand(p.context, p, 1, *drawState, 0, 0x100000, backend.clut(), 0, nullptr);
        benchmark::ClobberMemory();
    }
    setCounters(state, frame, start);
}

}  // namespace

BENCHMARK_CAPTURE(serialFrame, ShadedBlendedOneThread, true)->UseRealTime();
BENCHMARK_CAPTURE(bandeFrame, ShadedBlendedWorkers, true)->Arg(1)->Arg(2)->Arg(4)->Arg(6)->Arg(8)->UseRealTime();
BENCHMARK_CAPTURE(serialFrame, FlatOneThread, false)->UseRealTime();
BENCHMARK_CAPTURE(bandeFrame, FlatWorkers, false)->Arg(1)->Arg(2)->Arg(4)->Arg(6)->Arg(8)->UseRealTime();
