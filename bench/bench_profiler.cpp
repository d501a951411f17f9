#include <benchmark/benchmark.h>

#include <cstdint>

#include "platform/crash_signals.h"
#include "platform/thread_sampler.h"

// The sampling profiler's cost to a busy thread: the same 1 ms of arithmetic
// with the thread sampled at the full mode's rate (once a millisecond),
// beside it unsampled.

namespace {

uint64_t busyWork() {
    uint64_t x = 88172645463325252ull;
    for (int k = 0; k < 400'000; ++k) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
    }
    return x;
}

void BusyLoop(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(busyWork());
}

void BusyLoopSampled(benchmark::State& state) {
    platform::ThreadSampler sampler(false);
    sampler.sample(uint32_t(platform::currentThreadId()), 1'000'000);
    for (auto _ : state) benchmark::DoNotOptimize(busyWork());
    sampler.stop(uint32_t(platform::currentThreadId()));
}

}  // namespace

BENCHMARK(BusyLoop)->Unit(benchmark::kMicrosecond);
BENCHMARK(BusyLoopSampled)->Unit(benchmark::kMicrosecond);
