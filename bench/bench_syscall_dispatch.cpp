// The syscall entry as generated code reaches it: the override lookup, the
// number table and a kernel call that answers at once (PollSema on a
// semaphore kept at one unit by a SignalSema).

#include <benchmark/benchmark.h>

#include <memory>

#include "kernel/ee_scheduler.h"
#include "runtime/ps2_runtime.h"

namespace {

constexpr int32_t kSignalSema = 66;
constexpr int32_t kPollSema = 69;

void BM_SyscallSignalThenPoll(benchmark::State& state) {
    auto runtime = std::make_unique<PS2Runtime>();
    runtime->memory.initialize(0x2000000);
    uint8_t* rdram = runtime->memory.getRDRAM();
    R5900Context ctx = R5900Context::fresh();
    runtime->scheduler().ensureCurrentThread(ctx, rdram);
    const int32_t sema = runtime->scheduler().createSema(0, 1, 0, 0);
    for (auto _ : state) {
        ctx.setReg32(kRegA0, sema);
        ctx.setReg32(kRegV1, kSignalSema);
        runtime->handleSyscall(rdram, &ctx, 0);
        ctx.setReg32(kRegV1, kPollSema);
        runtime->handleSyscall(rdram, &ctx, 0);
        benchmark::DoNotOptimize(ctx.gpr[kRegV0].u64[0]);
    }
}
BENCHMARK(BM_SyscallSignalThenPoll);

}  // namespace
