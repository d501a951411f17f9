#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_gs_linear_fill.h"
#include "bench_gs_textured_frame.h"
#include "renderer/bande.h"
#include "renderer/cpu_backend.h"

// Textured triangles of the band rasterizer, in covered Mpixel/s and ms per
// frame of the recorded 400-triangle frame (bench_gs_textured_frame.h):
// - the frame workload as it stands (PSMCT32 texture, bilinear, blended,
//   GEQUAL on PSMZ24 with the depth written) drawn by the banded renderer with
//   1, 4 and 8 band workers, beside a linear fill of the same pixel count;
// - every drawer instance (texture format) on the general path and on the fast
//   variants 0, 5 and 7, nearest and bilinear, at 1, 4 and 8 band workers;
// - the eight fast variants of the PSMCT32 instance at one worker;
// - the comparison path of every instance, drawn whole on the calling thread.
// The frame and its depth buffer are cleared before each frame, outside the
// timed part.

namespace {

using namespace bench_gs_textured;

struct Instance {
    const char* name;
    uint32_t psm;
};
constexpr Instance kInstances[] = {
    {"CT32", kPSMCT32}, {"CT24", kPSMCT24}, {"CT16", kPSMCT16},   {"T8", kPSMT8},
    {"T4", kPSMT4},     {"T8H", kPSMT8H},   {"T4HL", kPSMT4HL},   {"T4HH", kPSMT4HH},
    {"Generic16S", kPSMCT16S},  // a format without an instance of its own
};

void setCounters(benchmark::State& state, const Frame& frame, double seconds) {
    state.counters["Mpixel/s"] =
        benchmark::Counter(double(frame.coveredPixels) * double(state.iterations()) / 1e6 / seconds);
    state.counters["ms/frame"] = benchmark::Counter(seconds * 1e3 / double(state.iterations()));
}

// The frame queued to a banded renderer of the given worker count; each
// iteration's time runs from the first queued triangle to the end of the drain.
void bandeFrame(benchmark::State& state, const Frame& frame, int workers) {
    const std::string count = std::to_string(workers);
    setenv("VEK_GSTHREAD", count.c_str(), 1);
    auto bande = std::make_unique<GSBande>();
    unsetenv("VEK_GSTHREAD");
    std::vector<uint8_t> vram(kGSVramBytes, 0);
    fillTexturePages(vram);
    bande->attachVram(vram.data(), kGSVramBytes);
    const GSPrimitive& first = frame.triangles.front();
    bande->loadClut(first.context.tex0, first.texclut);
    bande->drain();
    double seconds = 0;
    for (auto _ : state) {
        clearFrameAndDepth(vram);
        const auto start = std::chrono::steady_clock::now();
        for (const GSPrimitive& p : frame.triangles) bande->drawPrimitive(p);
        bande->drain();
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(elapsed);
        seconds += elapsed;
        benchmark::ClobberMemory();
    }
    setCounters(state, frame, seconds);
}

// The frame drawn whole on the calling thread by the band rasterizer, through
// a draw state whose comparison flag sends every textured triangle down the
// comparison path.
void comparisonFrame(benchmark::State& state, const Frame& frame) {
    std::vector<uint8_t> vram(kGSVramBytes, 0);
    fillTexturePages(vram);
    GSCpuBackend backend;
    backend.attachVram(vram.data(), kGSVramBytes);
    const GSPrimitive& first = frame.triangles.front();
    backend.loadClut(first.context.tex0, first.texclut);
    std::unique_ptr<GSDrawState> drawState = GSCpuBackend::createThreadScratch();
    drawState->verification = 1;
    double seconds = 0;
    for (auto _ : state) {
        clearFrameAndDepth(vram);
        const auto start = std::chrono::steady_clock::now();
        for (const GSPrimitive& p : frame.triangles)
            backend.drawPrimitiveBand(p.context, p, 1, *drawState, 0, 0x100000, backend.clut(),
                                      backend.clutLoadCount(), nullptr);
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(elapsed);
        seconds += elapsed;
        benchmark::ClobberMemory();
    }
    setCounters(state, frame, seconds);
}

// The ceiling: the frame's covered pixel count written as 32-bit words in one
// linear run.
void linearFill(benchmark::State& state) {
    const uint64_t pixels = baseFrame().coveredPixels;
    std::vector<uint32_t> target(size_t(kWidth) * kHeight);
    uint32_t colour = 0x80402010u;
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        bench_gs::fillLinearRuns(target, pixels, colour);
        ++colour;
        benchmark::ClobberMemory();
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(elapsed);
        seconds += elapsed;
    }
    setCounters(state, baseFrame(), seconds);
}

// Frames are built on first use, so listing or filtering the cases costs nothing.
struct FrameKey {
    uint32_t psm;
    bool bilinear;
    PathSwitches path;
};

const Frame& cachedFrame(const FrameKey& key) {
    struct Entry {
        FrameKey key;
        std::unique_ptr<Frame> frame;
    };
    static std::vector<Entry> frames;
    for (const Entry& e : frames) {
        const PathSwitches& a = e.key.path;
        const PathSwitches& b = key.path;
        if (e.key.psm == key.psm && e.key.bilinear == key.bilinear && a.depthPsm == b.depthPsm &&
            a.depthMask == b.depthMask && a.alphaTest == b.alphaTest && a.blend == b.blend)
            return *e.frame;
    }
    frames.push_back({key, std::make_unique<Frame>(frameWith(key.psm, key.bilinear, key.path))});
    return *frames.back().frame;
}

void registerBande(const std::string& name, const FrameKey& key, int workers) {
    benchmark::RegisterBenchmark((name + "/workers:" + std::to_string(workers)).c_str(),
                                 [key, workers](benchmark::State& state) {
                                     bandeFrame(state, cachedFrame(key), workers);
                                 })
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
}

const int registered = [] {
    constexpr int kWorkers[] = {1, 4, 8};
    // The frame workload as the issue states it: fast variant 5 on PSMCT32.
    for (const int workers : kWorkers)
        registerBande("BM_TexturedFrame/CT32/Bilinear/Fast5", {kPSMCT32, true, fastVariant(5)}, workers);
    benchmark::RegisterBenchmark("BM_TexturedFrame/LinearFillSamePixels", linearFill)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);

    struct Path {
        const char* name;
        PathSwitches switches;
    };
    const Path paths[] = {{"General", generalPath()},
                          {"Fast0", fastVariant(0)},
                          {"Fast5", fastVariant(5)},
                          {"Fast7", fastVariant(7)}};
    for (const Instance& instance : kInstances)
        for (const bool bilinear : {false, true})
            for (const Path& path : paths)
                for (const int workers : kWorkers)
                    registerBande(std::string("BM_TexturedTriangle/") + instance.name + "/" +
                                      (bilinear ? "Bilinear/" : "Nearest/") + path.name,
                                  {instance.psm, bilinear, path.switches}, workers);

    for (int variant = 0; variant < 8; ++variant)
        for (const bool bilinear : {false, true})
            registerBande(std::string("BM_TexturedVariant/CT32/") + (bilinear ? "Bilinear" : "Nearest") + "/Fast" +
                              std::to_string(variant),
                          {kPSMCT32, bilinear, fastVariant(variant)}, 1);

    for (const Instance& instance : kInstances)
        for (const bool bilinear : {false, true}) {
            const FrameKey key{instance.psm, bilinear, fastVariant(5)};
            benchmark::RegisterBenchmark((std::string("BM_TexturedTriangle/") + instance.name + "/" +
                                          (bilinear ? "Bilinear" : "Nearest") + "/Comparison/workers:1")
                                             .c_str(),
                                         [key](benchmark::State& state) { comparisonFrame(state, cachedFrame(key)); })
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond);
        }
    return 0;
}();

}  // namespace
