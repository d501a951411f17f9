#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "bench/bench_gs_linear_fill.h"
#include "bench_gs_triangle_frame.h"
#include "renderer/cpu_backend.h"

// Untextured triangle fill rate of the band rasterizer, in pixels of covered
// area per second, over one 640 x 448 frame of seeded triangles (centres
// anywhere in the frame, extents up to +-160 pixels): Gouraud-shaded,
// alpha-blended (Cs As + Cd (1 - As)) and depth-tested (GEQUAL, PSMZ24); and
// the same frame in flat colour without blending. Each path is measured drawn
// whole and drawn in 8-row bands, beside a plain linear fill of the same
// number of pixels.

namespace {

using bench_gs_frame::Frame;
using bench_gs_frame::frameOf;
using bench_gs_frame::kHeight;
using bench_gs_frame::kWidth;

enum class Path { Plain, Fast, Generic };

void fillFrame(benchmark::State& state, bool shaded, Path path, bool banded) {
    std::vector<uint8_t> vram(kGSVramBytes, 0);
    GSCpuBackend backend;
    backend.attachVram(vram.data(), kGSVramBytes);
    std::unique_ptr<GSDrawState> drawState = GSCpuBackend::createThreadScratch();
    drawState->verification = path == Path::Plain;
    const Frame& frame = frameOf(shaded);
    std::vector<GSPrimitive> triangles = frame.triangles;
    // Fog at full colour sends the filler down its generic path.
    if (path == Path::Generic) {
        for (GSPrimitive& p : triangles) {
            p.prim.fge = 1;
            for (GSVertex& v : p.vertices) v.fog = 255;
        }
    }
    for (auto _ : state) {
        for (const GSPrimitive& p : triangles) {
            if (banded) {
                for (int top = 0; top < kHeight; top += 8)
                    backend.drawPrimitiveBand(p.context, p, 1, *drawState, top, top + 7, backend.clut(), 0, nullptr);
            } else {
                backend.drawPrimitiveBand(p.context, p, 1, *drawState, 0, 0x100000, backend.clut(), 0, nullptr);
            }
        }
        benchmark::ClobberMemory();
    }
    state.counters["Mpixel/s"] =
        benchmark::Counter(double(frame.coveredPixels) * double(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
}

// The ceiling: the same number of 32-bit pixels written in one linear run.
void linearFill(benchmark::State& state, bool shaded) {
    const uint64_t pixels = frameOf(shaded).coveredPixels;
    std::vector<uint32_t> target(size_t(kWidth) * kHeight);
    uint32_t colour = 0x80402010u;
    for (auto _ : state) {
        bench_gs::fillLinearRuns(target, pixels, colour);
        ++colour;
        benchmark::ClobberMemory();
    }
    state.counters["Mpixel/s"] =
        benchmark::Counter(double(pixels) * double(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK_CAPTURE(fillFrame, ShadedBlendedFast, true, Path::Fast, false);
BENCHMARK_CAPTURE(fillFrame, ShadedBlendedFastBands, true, Path::Fast, true);
BENCHMARK_CAPTURE(fillFrame, ShadedBlendedPlain, true, Path::Plain, false);
BENCHMARK_CAPTURE(fillFrame, ShadedBlendedPlainBands, true, Path::Plain, true);
BENCHMARK_CAPTURE(fillFrame, ShadedBlendedGeneric, true, Path::Generic, false);
BENCHMARK_CAPTURE(fillFrame, ShadedBlendedGenericBands, true, Path::Generic, true);
BENCHMARK_CAPTURE(linearFill, ShadedFrameArea, true);
BENCHMARK_CAPTURE(fillFrame, FlatFast, false, Path::Fast, false);
BENCHMARK_CAPTURE(fillFrame, FlatFastBands, false, Path::Fast, true);
BENCHMARK_CAPTURE(fillFrame, FlatPlain, false, Path::Plain, false);
BENCHMARK_CAPTURE(fillFrame, FlatPlainBands, false, Path::Plain, true);
BENCHMARK_CAPTURE(fillFrame, FlatGeneric, false, Path::Generic, false);
BENCHMARK_CAPTURE(fillFrame, FlatGenericBands, false, Path::Generic, true);
BENCHMARK_CAPTURE(linearFill, FlatFrameArea, false);
