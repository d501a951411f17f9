/*
 * Performs guest calls and jumps for hand-written functions: each sets pc to its own site, then
 * leaves the transfer to guestBranch. The two call forms share callAt, which also sets ra.
 */
#include "tests/support/kernel/guest_calls.h"

namespace vektest {

namespace {
bool callAt(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime, uint32_t callSite, uint32_t target,
            GuestBranchKind kind, const char* operation) {
    ctx->pc = callSite;
    // The return lies past the call and its delay slot: a call at 0x1000 comes back to 0x1008.
    ctx->setReg32(kRegRa, static_cast<int32_t>(callSite + 8));
    return runtime->guestBranch(rdram, ctx, target, callSite, callSite + 8, kind, operation);
}
}  // namespace

bool guestJal(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime, uint32_t callSite, uint32_t target) {
    return callAt(rdram, ctx, runtime, callSite, target, GuestBranchKind::DirectCall, "jal");
}

bool guestJalr(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime, uint32_t callSite, uint32_t target) {
    return callAt(rdram, ctx, runtime, callSite, target, GuestBranchKind::IndirectCall, "jalr");
}

void guestJump(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime, uint32_t site, uint32_t target) {
    ctx->pc = site;
    // A jump has no return address, so 0 is passed and ra is not written here.
    runtime->guestBranch(rdram, ctx, target, site, 0, GuestBranchKind::DirectJump, "j");
}

}  // namespace vektest
