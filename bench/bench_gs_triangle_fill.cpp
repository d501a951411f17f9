#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "gs/gs_cpu_backend.h"

// Untextured triangle fill rate of the band rasterizer, in pixels of covered
// area per second, over one 640 x 448 frame of seeded triangles (centres
// anywhere in the frame, extents up to +-160 pixels): Gouraud-shaded,
// alpha-blended (Cs As + Cd (1 - As)) and depth-tested (GEQUAL, PSMZ24); and
// the same frame in flat colour without blending. Each path is measured drawn
// whole and drawn in 8-row bands, beside a plain linear fill of the same
// number of pixels.

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 448;
constexpr int kTriangles = 200;

enum class Path { Plain, Fast, Generic };

struct Frame {
    std::vector<GSPrimitive> triangles;
    uint64_t coveredPixels = 0;
};

Frame makeFrame(bool shaded) {
    std::mt19937 random(1219);
    auto uniform = [&](float lo, float hi) { return lo + (hi - lo) * float(random() % 100000) / 100000.0f; };
    Frame frame;
    for (int n = 0; n < kTriangles; ++n) {
        GSPrimitive p;
        p.prim.type = 3;
        p.vertexCount = 3;
        p.prim.iip = shaded;
        p.prim.abe = shaded;
        p.context.fbw = kWidth / 64;
        p.context.framePsm = kPSMCT32;
        p.context.zbp = 256;
        p.context.zPsm = kPSMZ24;
        p.context.scax1 = kWidth - 1;
        p.context.scay1 = kHeight - 1;
        p.context.test = uint64_t(2) << 17;                        // GEQUAL
        p.context.alpha = 0 | 1 << 2 | 0 << 4 | uint64_t(1) << 6;  // (Cs - Cd) As + Cd
        const float cx = uniform(0, kWidth), cy = uniform(0, kHeight);
        for (GSVertex& v : p.vertices) {
            v.x = std::round((cx + uniform(-160, 160)) * 16.0f) / 16.0f;
            v.y = std::round((cy + uniform(-160, 160)) * 16.0f) / 16.0f;
            v.z = double(random() % 0xFFFFFF);
            v.r = uint8_t(random());
            v.g = uint8_t(random());
            v.b = uint8_t(random());
            v.a = uint8_t(random() % 0x81);
        }
        // The covered area, clipped to the frame, by the coverage rule at pixel centres.
        const GSVertex* v = p.vertices;
        const float m = (v[1].y - v[2].y) * (v[0].x - v[2].x) + (v[0].y - v[2].y) * (v[2].x - v[1].x);
        if (std::fabs(m) < 0.001f) continue;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const float px = float(x) + 0.5f, py = float(y) + 0.5f;
                const float l0 = ((v[1].y - v[2].y) * (px - v[2].x) + (v[2].x - v[1].x) * (py - v[2].y)) / m;
                const float l1 = ((px - v[2].x) * (v[2].y - v[0].y) + (py - v[2].y) * (v[0].x - v[2].x)) / m;
                if (l0 >= -0.0001f && l1 >= -0.0001f && 1.0f - l0 - l1 >= -0.0001f) ++frame.coveredPixels;
            }
        frame.triangles.push_back(p);
    }
    return frame;
}

const Frame& frameOf(bool shaded) {
    static const Frame shadedFrame = makeFrame(true);
    static const Frame flatFrame = makeFrame(false);
    return shaded ? shadedFrame : flatFrame;
}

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
        uint64_t left = pixels;
        while (left > 0) {
            const size_t run = size_t(std::min<uint64_t>(left, target.size()));
            std::fill(target.begin(), target.begin() + ptrdiff_t(run), colour);
            left -= run;
        }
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
