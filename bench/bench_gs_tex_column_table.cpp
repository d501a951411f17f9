#include <benchmark/benchmark.h>

#include <memory>

#include "renderer/cpu_backend.h"
#include "renderer/tex_column_table.h"

// The column table of a 640-pixel sprite row built once (as a sprite does),
// beside the same number of per-pixel U samples worked out in the loop and a
// linear fill of the table's bytes.

namespace {

constexpr int32_t kColumns = 640;

void columnTableBuild(benchmark::State& state) {
    std::unique_ptr<GSDrawState> draw = GSCpuBackend::createThreadScratch();
    draw->textureWidth = 256;
    draw->bilinear = uint8_t(state.range(0));
    draw->fst = 1;
    for (auto _ : state) {
        gs_detail::buildTexColumnTable(draw->texColumnTable, *draw, 0, kColumns - 1, 0, 0.0f, 0.4f);
        benchmark::DoNotOptimize(draw->texColumnTable.entries[kColumns - 1]);
    }
    state.SetItemsProcessed(int64_t(state.iterations() * kColumns));
}

void perPixelSamples(benchmark::State& state) {
    const uint8_t bilinear = uint8_t(state.range(0));
    for (auto _ : state) {
        int32_t sum = 0;
        for (int32_t x = 0; x < kColumns; ++x) {
            const gs_detail::TexAxisSample s =
                gs_detail::sampleTexAxis(gs_detail::texCoordAt(0.0f, 0.4f, x, 1), bilinear, 0, 256, 0, 0);
            sum += s.low + s.high + s.weight;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations() * kColumns));
}

void columnTableLinearFill(benchmark::State& state) {
    std::unique_ptr<GSDrawState> draw = GSCpuBackend::createThreadScratch();
    for (auto _ : state) {
        for (int32_t k = 0; k < kColumns; ++k) draw->texColumnTable.entries[k] = {k, k + 1, 0};
        benchmark::DoNotOptimize(draw->texColumnTable.entries[kColumns - 1]);
    }
    state.SetItemsProcessed(int64_t(state.iterations() * kColumns));
}

}  // namespace

// Argument: 1 bilinear, 0 nearest.
BENCHMARK(columnTableBuild)->Arg(0)->Arg(1);
BENCHMARK(perPixelSamples)->Arg(0)->Arg(1);
BENCHMARK(columnTableLinearFill);
