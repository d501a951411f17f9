// The EE syscall entry: a SetSyscall override of the number runs first as a
// nested guest call, then the built-in handler of the number table; a number
// with neither is reported and answers v0 = 0. Also the delivery of DMAC
// causes raised by guest memory and the DMA paths.

#include <cinttypes>
#include <cstdio>
#include <mutex>
#include <unordered_map>

#include "kernel/ee_scheduler.h"
#include "kernel/ps2_syscalls.h"
#include "kernel/syscall_table.h"
#include "runtime/ps2_runtime.h"

namespace ps2_syscalls {

namespace {

constexpr uint64_t kUnknownNumberReportInterval = 5'000;

// How often each number without a handler reached the reporter; process-wide,
// never cleared.
struct UnhandledSyscallCounts {
    std::mutex mutex;
    std::unordered_map<uint32_t, uint64_t> counts;
};

UnhandledSyscallCounts& unhandledSyscallCounts() {
    static UnhandledSyscallCounts* counts = new UnhandledSyscallCounts;
    return *counts;
}

}  // namespace

bool dispatchSyscallOverride(uint32_t number, uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    if (runtime == nullptr || ctx == nullptr || !runtime->hasScheduler()) return false;
    uint32_t handler = 0;
    if (!runtime->findSyscallOverride(static_cast<int32_t>(number), handler) || handler == 0) return false;

    EeScheduler& scheduler = runtime->scheduler();
    scheduler.ensureCurrentThread(*ctx, rdram);
    // A guest handler issuing its own number reaches the built-in call.
    if (scheduler.hasActiveInvocation(GuestInvocationKind::SyscallOverride, number)) return false;
    if (!runtime->hasGuestFunction(handler)) {
        ctx->setV0Signed(-1);
        return true;
    }

    GuestInvocation invocation;
    invocation.kind = GuestInvocationKind::SyscallOverride;
    invocation.tag = number;
    invocation.context = *ctx;
    invocation.context.pc = handler;
    invocation.context.setReg32(kRegSp, static_cast<int32_t>(scheduler.acquireInvocationStack()));
    invocation.context.setReg32(kRegRa, 0);  // the handler's return ends the frame
    invocation.completion = [](const R5900Context& finished, R5900Context& caller) {
        caller.gpr[kRegV0] = finished.gpr[kRegV0];
    };
    // The caller resumes at its SYSCALL, which the generated code skips.
    scheduler.invokeNested(std::move(invocation));
}

void unimplementedSyscall(uint8_t*, R5900Context* ctx, PS2Runtime*, uint32_t encoded) {
    const uint32_t v0 = ctx->u32(kRegV0);
    const uint32_t v1 = ctx->u32(kRegV1);
    const uint32_t a0 = ctx->u32(kRegA0);
    const uint32_t a1 = ctx->u32(kRegA1);
    const uint32_t a2 = ctx->u32(kRegA2);
    const uint32_t a3 = ctx->u32(kRegA3);
    const uint32_t pc = ctx->pc;
    const uint32_t chosen = encoded != 0 ? encoded : v1;

    std::fprintf(stderr, "[Syscall TODO] encoded=0x%x v1=0x%x v0=0x%x a0=0x%x a1=0x%x a2=0x%x a3=0x%x pc=0x%x\n",
                 encoded, v1, v0, a0, a1, a2, a3, pc);
    std::fflush(stderr);
    std::fprintf(stderr,
                 "Warning: Unimplemented PS2 syscall called. PC=0x%x, RA=0x%x, Encoded=0x%x, v0=0x%x, v1=0x%x, "
                 "Chosen=0x%x\n",
                 pc, ctx->u32(kRegRa), encoded, v0, v1, chosen);
    std::fflush(stderr);
    std::fprintf(stderr, "  Args: $a0=0x%x, $a1=0x%x, $a2=0x%x, $a3=0x%x\n", a0, a1, a2, a3);
    std::fflush(stderr);

    {
        UnhandledSyscallCounts& unhandled = unhandledSyscallCounts();
        std::lock_guard<std::mutex> lock(unhandled.mutex);
        const uint64_t hits = ++unhandled.counts[chosen];
        if (hits == 1 || hits % kUnknownNumberReportInterval == 0) {
            std::fprintf(stderr, "  -> Unknown syscallId=0x%x hits=%" PRIu64 "\n", chosen, hits);
            std::fflush(stderr);
        }
    }
    ctx->setV0(0);
}

void raiseInterrupt(uint8_t*, PS2Runtime* runtime, uint32_t cause) {
    if (runtime == nullptr || !runtime->hasScheduler()) return;
    runtime->scheduler().raiseInterrupt(EeInterruptController::Dmac, cause);
}

}  // namespace ps2_syscalls
