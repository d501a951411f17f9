#pragma once
// The call shapes of the generated code (JAL, JALR, J, JR ra) for
// hand-written guest functions run by a GuestHarness.

#include <cstdint>

#include "runtime/ps2_runtime.h"
#include "runtime/r5900_context.h"

namespace vektest {

// JAL/JALR at callSite: ra = callSite + 8, then PS2Runtime::guestBranch with
// the return address callSite + 8. Answers guestBranch's result: on false the
// caller must return at once.
bool guestJal(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime, uint32_t callSite, uint32_t target);
bool guestJalr(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime, uint32_t callSite, uint32_t target);
// J at site: PS2Runtime::guestBranch with kind DirectJump; the caller returns.
void guestJump(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime, uint32_t site, uint32_t target);
// JR ra, inline: pc = ra; the caller returns.
inline void guestReturn(R5900Context* ctx) { ctx->pc = ctx->u32(kRegRa); }

}  // namespace vektest
