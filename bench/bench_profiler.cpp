#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "platform/crash_signals.h"
#include "platform/host_clock.h"
#include "platform/thread_sampler.h"

// The sampling profiler's cost to a busy thread: the same 1 ms of arithmetic
// with the thread sampled at the full mode's rate (once a millisecond), by
// the kernel's counter where allowed and by the paced signal, beside it
// unsampled. The sampled cases also give the rate reached, in samples per
// millisecond of the thread's processor time.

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

void busyLoopSampled(benchmark::State& state, platform::SampleWay way) {
    const uint32_t self = uint32_t(platform::currentThreadId());
    platform::ThreadSampler sampler(false, way);
    if (!sampler.sample(self, 1'000'000)) {
        state.SkipWithError("the thread cannot be sampled this way here");
        return;
    }
    // The profiler's own loop: pace and drain about once a millisecond, from
    // its thread.
    std::atomic<bool> done{false};
    size_t samples = 0;
    std::vector<platform::ThreadSample> taken;
    std::thread profiler([&] {
        while (!done.load()) {
            sampler.pace();
            taken.clear();
            sampler.drain(taken);
            samples += taken.size();
            platform::sleepNanoseconds(1'000'000);
        }
    });
    const int64_t from = platform::threadCpuNanoseconds(self);
    for (auto _ : state) benchmark::DoNotOptimize(busyWork());
    const int64_t spent = platform::threadCpuNanoseconds(self) - from;
    done.store(true);
    profiler.join();
    sampler.stop(self);
    taken.clear();
    sampler.drain(taken);
    samples += taken.size();
    state.counters["samples_per_ms"] = double(samples) / (double(spent) / 1e6);
}

void BusyLoopSampledByCounter(benchmark::State& state) { busyLoopSampled(state, platform::SampleWay::Counters); }
void BusyLoopSampledBySignal(benchmark::State& state) { busyLoopSampled(state, platform::SampleWay::SignalOnly); }

}  // namespace

BENCHMARK(BusyLoop)->Unit(benchmark::kMicrosecond);
BENCHMARK(BusyLoopSampledByCounter)->Unit(benchmark::kMicrosecond);
BENCHMARK(BusyLoopSampledBySignal)->Unit(benchmark::kMicrosecond);
