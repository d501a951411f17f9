/*
 * Answers guest calls for the GS mode and interrupt mask, the vsync words and syscall overrides,
 * taking guest arguments from the registers in ctx. The GS register calls work directly on the
 * privileged registers in the runtime's memory, while the vsync calls go through the scheduler
 * that schedulerFor finds. Without a runtime or scheduler they still give the guest an answer but
 * change no shared state.
 */
#include "kernel/gs_vsync_calls.h"

#include <cinttypes>

#include "kernel/ee_scheduler.h"
#include "kernel/guest_records.h"
#include "kernel/kernel_call_context.h"
#include "runtime/ps2_runtime.h"
#include "runtime/runtime_log.h"

namespace ps2_syscalls {

namespace {

constexpr uint64_t kPmodeReadCircuits = 0x3;
constexpr uint64_t kPmodeReadCircuit1 = 0x1;

// v0 carries the whole value and v1 its upper half: 0x0000000100000002 gives v1 = 1. The upper 64
// bits of v1 are cleared so that nothing of its old value remains.
void setV0V1(R5900Context* ctx, uint64_t value) {
    ctx->setV0(value);
    ctx->gpr[kRegV1].u64[0] = value >> 32;
    ctx->gpr[kRegV1].u64[1] = 0;
}

}  // namespace

void GsSetCrt(uint8_t*, R5900Context* ctx, PS2Runtime* runtime) {
    const uint32_t interlaced = ctx->u32(kRegA0);
    const uint32_t videoMode = ctx->u32(kRegA1);
    const uint32_t frameMode = ctx->u32(kRegA2);
    if (runtime != nullptr) {
        GsPrivilegedRegisters& gs = runtime->memory.gsPrivileged;
        // Only the lowest bit of each argument counts, interlaced in bit 0 and frameMode in bit 1,
        // so 1 and 1 store 3.
        gs.store(kGsSmode2, uint64_t(interlaced & 1) | (uint64_t(frameMode & 1) << 1));
        const uint64_t pmode = gs.load(kGsPmode);
        // Both circuit bits are known to be clear here, so the addition sets bit 0 without a carry
        // and keeps the rest of PMODE.
        if ((pmode & kPmodeReadCircuits) == 0) gs.store(kGsPmode, pmode + kPmodeReadCircuit1);
    }
    RUNTIME_LOG("PS2 GsSetCrt: interlaced=%u, videoMode=%u, frameMode=%u\n", interlaced, videoMode, frameMode);
    ctx->setV0(0);
}

void GsGetIMR(uint8_t*, R5900Context* ctx, PS2Runtime* runtime) {
    const uint64_t imr = runtime != nullptr ? runtime->memory.gsPrivileged.load(kGsImr) : 0;
    RUNTIME_LOG("PS2 GsGetIMR: Returning IMR=0x%" PRIx64 " pc=0x%x ra=0x%x\n", imr, ctx->pc, ctx->u32(kRegRa));
    setV0V1(ctx, imr);
}

void GsPutIMR(uint8_t*, R5900Context* ctx, PS2Runtime* runtime) {
    const uint64_t value = ctx->u64(kRegA0);
    uint64_t previous = 0;
    if (runtime != nullptr) {
        // The old mask has to be loaded before the store, because it is the call's result.
        previous = runtime->memory.gsPrivileged.load(kGsImr);
        runtime->memory.gsPrivileged.store(kGsImr, value);
    }
    RUNTIME_LOG("PS2 GsPutIMR:  new=0x%" PRIx64 " a0_64=0x%" PRIx64 " a0_32=0x%x a1_32=0x%x pc=0x%x ra=0x%x\n",
                value, value, ctx->u32(kRegA0), ctx->u32(kRegA1), ctx->pc, ctx->u32(kRegRa));
    setV0V1(ctx, previous);
}

void GsSetVideoMode(uint8_t*, R5900Context* ctx, PS2Runtime*) {
    RUNTIME_LOG("PS2 GsSetVideoMode: mode=0x%x\n", ctx->u32(kRegA0));
}

void SetVSyncFlag(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    const uint32_t flagAddress = argument(ctx, 0);
    const uint32_t counterAddress = argument(ctx, 1);
    // Both words are checked before either is armed, so a bad counter address leaves the previous
    // arming as it was. Address 0 skips its check.
    if ((flagAddress != 0 && resolveGuestRecord(rdram, flagAddress, kVSyncFlagRecord) == nullptr) ||
        (counterAddress != 0 && resolveGuestRecord(rdram, counterAddress, kVSyncCounterRecord) == nullptr)) {
        ctx->setV0Signed(-1);
        return;
    }
    if (EeScheduler* scheduler = schedulerFor(rdram, ctx, runtime)) scheduler->setVSyncFlag(flagAddress, counterAddress);
    ctx->setV0(0);
}

void SetSyscall(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    if (runtime != nullptr) runtime->setSyscallOverride(rdram, ctx->s32(kRegA0), ctx->u32(kRegA1));
    ctx->setV0(0);
}

void waitNextVSync(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime, int32_t result) {
    EeScheduler* scheduler = schedulerFor(rdram, ctx, runtime);
    if (scheduler == nullptr) {
        ctx->setV0Signed(result >= 0 ? result : 1);
        return;
    }
    // A negative result is passed on as it is, since the field parity depends on the count at the
    // vblank that ends the wait.
    scheduler->waitVSync(scheduler->vsyncCount(), result, WaitContinuation{});
}

}  // namespace ps2_syscalls
