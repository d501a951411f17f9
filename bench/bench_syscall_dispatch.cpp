// The syscall entry as generated code reaches it: the override lookup, the
// number table and a kernel call that answers at once (PollSema on a
// semaphore kept at one unit by a SignalSema).

#include <benchmark/benchmark.h>

#include <array>
#include <memory>

#include "kernel/ee_scheduler.h"
#include "runtime/ps2_runtime.h"

namespace {

constexpr int32_t kSignalSema = 66;
constexpr int32_t kPollSema = 69;
constexpr int32_t kGetThreadId = 47;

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

// Reference for the case above: the same scheduler operations called directly.
void BM_ReferenceSignalThenPollDirect(benchmark::State& state) {
    auto runtime = std::make_unique<PS2Runtime>();
    runtime->memory.initialize(0x2000000);
    R5900Context ctx = R5900Context::fresh();
    runtime->scheduler().ensureCurrentThread(ctx, runtime->memory.getRDRAM());
    EeScheduler& scheduler = runtime->scheduler();
    const int32_t sema = scheduler.createSema(0, 1, 0, 0);
    for (auto _ : state) {
        benchmark::DoNotOptimize(scheduler.signalSema(sema, false));
        benchmark::DoNotOptimize(scheduler.pollSema(sema));
    }
}
BENCHMARK(BM_ReferenceSignalThenPollDirect);

// A second reference for the syscall case: the scheduler's whole side of each
// kernel call as its handler makes it (ensureCurrentThread, the operation,
// rescheduleIfNeeded), called directly. What the syscall case adds to this is
// the entry alone: the number table, the argument registers and v0.
void BM_ReferenceSignalThenPollKernelSide(benchmark::State& state) {
    auto runtime = std::make_unique<PS2Runtime>();
    runtime->memory.initialize(0x2000000);
    uint8_t* rdram = runtime->memory.getRDRAM();
    R5900Context ctx = R5900Context::fresh();
    EeScheduler& scheduler = runtime->scheduler();
    scheduler.ensureCurrentThread(ctx, rdram);
    const int32_t sema = scheduler.createSema(0, 1, 0, 0);
    for (auto _ : state) {
        scheduler.ensureCurrentThread(ctx, rdram);
        benchmark::DoNotOptimize(scheduler.signalSema(sema, false));
        scheduler.rescheduleIfNeeded(false);
        scheduler.ensureCurrentThread(ctx, rdram);
        benchmark::DoNotOptimize(scheduler.pollSema(sema));
        scheduler.rescheduleIfNeeded(false);
    }
}
BENCHMARK(BM_ReferenceSignalThenPollKernelSide);

// One syscall that answers at once: GetThreadId through handleSyscall.
void BM_SyscallGetThreadId(benchmark::State& state) {
    auto runtime = std::make_unique<PS2Runtime>();
    runtime->memory.initialize(0x2000000);
    uint8_t* rdram = runtime->memory.getRDRAM();
    R5900Context ctx = R5900Context::fresh();
    runtime->scheduler().ensureCurrentThread(ctx, rdram);
    for (auto _ : state) {
        ctx.setReg32(kRegV1, kGetThreadId);
        runtime->handleSyscall(rdram, &ctx, 0);
        benchmark::DoNotOptimize(ctx.gpr[kRegV0].u64[0]);
    }
}
BENCHMARK(BM_SyscallGetThreadId);

// Reference for the case above: a call through a number-indexed table.
void answerThreadId(uint8_t*, R5900Context* ctx, PS2Runtime*) { ctx->setReg32(kRegV0, 1); }

[[gnu::noinline]] void numberTableCall(const std::array<GuestFunction, 512>& table, int32_t number, uint8_t* rdram,
                                       R5900Context* ctx, PS2Runtime* runtime) {
    const GuestFunction handler = table[static_cast<size_t>(number + 255) & 511];
    if (handler != nullptr) handler(rdram, ctx, runtime);
}

void BM_ReferenceNumberTableCall(benchmark::State& state) {
    std::array<GuestFunction, 512> table{};
    table[kGetThreadId + 255] = &answerThreadId;
    R5900Context ctx = R5900Context::fresh();
    for (auto _ : state) {
        ctx.setReg32(kRegV1, kGetThreadId);
        numberTableCall(table, ctx.s32(kRegV1), nullptr, &ctx, nullptr);
        benchmark::DoNotOptimize(ctx.gpr[kRegV0].u64[0]);
    }
}
BENCHMARK(BM_ReferenceNumberTableCall);

}  // namespace
