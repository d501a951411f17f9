// The guest branch entry of the generated code past its inline part: the
// scheduler's attention after the charge, jumps and missing targets.

#include "kernel/ee_scheduler.h"
#include "runtime/guest_function_table.h"
#include "runtime/ps2_runtime.h"

namespace {

// A call whose target has no guest code: the miss is reported and the policy
// chooses where the code goes on.
[[gnu::noinline, gnu::cold]] bool missedCall(PS2Runtime& runtime, uint8_t* rdram, R5900Context* ctx, uint32_t target,
                                            uint32_t source, uint32_t returnAddress, GuestBranchKind kind,
                                            const char* operation) {
    runtime.reportMissingBranchTarget(rdram, ctx, target, source, kind, operation);
    const int32_t policy = runtime.getMissingBranchPolicy();
    if (policy == 3) {
        ctx->pc = returnAddress;
        return true;
    }
    if (policy != 0) ctx->pc = target;
    return false;
}

}  // namespace

bool PS2Runtime::finishGuestBranch(uint8_t* rdram, R5900Context* ctx, uint32_t target, uint32_t source,
                                   uint32_t returnAddress, GuestBranchKind kind, const char* operation) {
    // guestBranch has charged the clock already; asking it again changes nothing.
    if (guestClock.needsAttention() && schedulerPtr->chargeReachedAttention()) {
        // The dispatcher makes this call when the thread goes on.
        if (isGuestCall(kind)) schedulerPtr->deferCall(*ctx, target, returnAddress);
        return false;
    }

    // The table slot is read once.
    const GuestFunction callee = guestFunctionTable().find(target);
    if (!isGuestCall(kind)) {
        if (callee == nullptr) [[unlikely]] reportMissingBranchTarget(rdram, ctx, target, source, kind, operation);
        ctx->pc = target;
        return false;
    }
    if (callee == nullptr) [[unlikely]] return missedCall(*this, rdram, ctx, target, source, returnAddress, kind, operation);

    return callGuestCallee(callee, rdram, ctx, target, returnAddress);
}
