#include <benchmark/benchmark.h>

#include "runtime/r5900_context.h"

// Every guest thread and nested call starts from a fresh context.
static void BM_FreshContext(benchmark::State& state) {
    R5900Context ctx;
    for (auto _ : state) {
        ctx.resetToFresh();
        benchmark::DoNotOptimize(ctx);
    }
}
BENCHMARK(BM_FreshContext);
