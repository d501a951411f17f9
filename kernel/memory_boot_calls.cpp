// Start-up calls: heap, TLB and exit-handler registration.

#include "kernel/ee_scheduler.h"
#include "kernel/kernel_call_context.h"
#include "kernel/memory_boot_calls.h"
#include "runtime/ps2_runtime.h"

namespace ps2_syscalls {

namespace {
// The default end of the heap lies 0x100000 bytes below the top of RDRAM.
constexpr uint32_t kHeapCeiling = 0x1F00000;
constexpr uint32_t kRdramTop = 0x2000000;
constexpr uint32_t kStackAtTop = 0xFFFFFFFF;
}

// The stack 0xFFFFFFFF asks for a stack at the top of RDRAM; its base is
// also the stack pointer answered.
void SetupThread(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    EeScheduler* scheduler = schedulerFor(rdram, ctx, runtime);
    const uint32_t gp = argument(ctx, 0);
    const uint32_t stack = argument(ctx, 1);
    const int32_t size = signedArgument(ctx, 2);
    // A gp of 0 leaves the register as it is, and the value read back below is then recorded for
    // the thread.
    if (gp != 0) ctx->gpr[kRegGp].s64[0] = int32_t(gp);
    const uint32_t usableSize = size > 0 ? uint32_t(size) : 0;

    uint32_t sp;
    if (stack == kStackAtTop) {
        // A size of 0x10000 gives 0x1FF0000. A size that is zero, negative or at least all of
        // RDRAM gives 0x2000000 itself.
        sp = size >= 1 && size <= int32_t(kRdramTop - 1) ? kRdramTop - uint32_t(size) : kRdramTop;
    } else if (stack != 0) {
        sp = stack + usableSize;
    } else {
        sp = ctx->u32(kRegSp);
    }
    // Rounds down to 16 bytes. The result is answered even when there is no scheduler to record
    // it.
    sp &= ~15u;
    if (scheduler != nullptr) scheduler->setupThread(stack == kStackAtTop ? sp : stack, usableSize, ctx->u32(kRegGp));
    ctx->setV0Signed(int32_t(sp));
}

void SetupHeap(uint8_t*, R5900Context* ctx, PS2Runtime* runtime) {
    // Rounds the start up to 16 bytes, so 0x100008 becomes 0x100010.
    const uint32_t start = (ctx->u32(kRegA0) + 15u) & ~15u;
    const uint32_t size = ctx->u32(kRegA1);
    // The sum is kept in 64 bits because it can pass 32: start 0x200000 with size 0xFFF00000 would
    // wrap to 0x100000 and look like a valid end, but here it exceeds the ceiling and is replaced
    // by it.
    const uint64_t requestedEnd = uint64_t(start) + size;
    uint32_t end = kHeapCeiling;
    // Sizes 0 and 0xFFFFFFFF both ask for everything up to the ceiling.
    if (size != 0 && size != 0xFFFFFFFFu && requestedEnd < kHeapCeiling) end = uint32_t(requestedEnd);
    if (end <= start) end = kHeapCeiling;
    if (runtime == nullptr) {
        ctx->setV0Signed(int32_t(start));
        return;
    }
    // A locked heap stays where the runtime put it; the game gets its own start back.
    runtime->setupGuestHeap(start, end);
    ctx->setV0Signed(int32_t(runtime->heap.isLocked() ? start : runtime->guestHeapBase()));
}

void EndOfHeap(uint8_t*, R5900Context* ctx, PS2Runtime* runtime) {
    ctx->setV0Signed(int32_t(runtime != nullptr ? runtime->guestHeapEnd() : kHeapCeiling));
}

void InitTLB(uint8_t*, R5900Context* ctx, PS2Runtime* runtime) {
    if (runtime != nullptr) {
        for (uint32_t index = 0; index < GuestMemory::kTlbEntries; ++index) {
            runtime->memory.tlbWrite(index, 0, 0, 0, false);
        }
    }
    ctx->cop0[kCop0Index] = 0;
    // Random starts at the highest entry index, as after a MIPS reset.
    ctx->cop0[kCop0Random] = GuestMemory::kTlbEntries - 1;
    ctx->cop0[kCop0EntryLo0] = 0;
    ctx->cop0[kCop0EntryLo1] = 0;
    ctx->cop0[kCop0Context] = 0;
    ctx->cop0[kCop0PageMask] = 0;
    ctx->cop0[kCop0EntryHi] = 0;
    ctx->setV0(0);
}

void RegisterExitHandler(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    const uint32_t handler = argument(ctx, 0);
    // A zero handler skips the lookup, so it shares the -1 answer with a missing scheduler. Past
    // that check the runtime is known to exist and the caller is the current thread, whose id
    // files the handler.
    EeScheduler* scheduler = handler != 0 ? schedulerFor(rdram, ctx, runtime) : nullptr;
    if (scheduler == nullptr) {
        ctx->setV0Signed(-1);
        return;
    }
    runtime->addThreadExitHandler(uint32_t(scheduler->currentThreadId()), handler, argument(ctx, 1));
    ctx->setV0(0);
}

}  // namespace ps2_syscalls
