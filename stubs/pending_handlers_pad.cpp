// The pad library calls with fixed answers; input/ carries out the rest.

#include "input/pad_handlers.h"

#include "runtime/r5900_context.h"

namespace ps2_stubs {

// v0 = 0.
void scePadInfoComb(uint8_t*, R5900Context* ctx, PS2Runtime*) { ctx->setV0(0); }
void scePadSetWarningLevel(uint8_t*, R5900Context* ctx, PS2Runtime*) { ctx->setV0(0); }

// v0 = 512.
void scePadGetModVersion(uint8_t*, R5900Context* ctx, PS2Runtime*) { ctx->setV0(512); }

// v0 = 2.
void scePadGetPortMax(uint8_t*, R5900Context* ctx, PS2Runtime*) { ctx->setV0(2); }

// v0 = 1.
void scePadGetSlotMax(uint8_t*, R5900Context* ctx, PS2Runtime*) { ctx->setV0(1); }
void scePadSetActAlign(uint8_t*, R5900Context* ctx, PS2Runtime*) { ctx->setV0(1); }
void scePadSetActDirect(uint8_t*, R5900Context* ctx, PS2Runtime*) { ctx->setV0(1); }
void scePadSetVrefParam(uint8_t*, R5900Context* ctx, PS2Runtime*) { ctx->setV0(1); }

}  // namespace ps2_stubs
