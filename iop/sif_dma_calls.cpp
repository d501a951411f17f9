#include "iop/sif_calls.h"
#include "runtime/r5900_context.h"

namespace ps2_stubs {

void sceSifDmaStat(uint8_t*, R5900Context* ctx, PS2Runtime*) { ctx->setV0Signed(-1); }

// Refuses every transfer (v0 = 0) until IOP memory exists to receive it.
void sceSifSetDma(uint8_t*, R5900Context* ctx, PS2Runtime*) { ctx->setV0(0); }

void sceSifSetDChain(uint8_t*, R5900Context* ctx, PS2Runtime*) { ctx->setV0(0); }

}  // namespace ps2_stubs
