// The EE kernel calls that give a fixed answer, and those that only forward
// to the handler of another name.

#include "kernel/kernel_call_handlers.h"
#include "runtime/r5900_context.h"

namespace ps2_syscalls {

// v0 = 0.
void FlushCache(uint8_t*, R5900Context* ctx, PS2Runtime*) { ctx->setV0(0); }
void iFlushCache(uint8_t*, R5900Context* ctx, PS2Runtime*) { ctx->setV0(0); }
void EnableCache(uint8_t*, R5900Context* ctx, PS2Runtime*) { ctx->setV0(0); }
void DisableCache(uint8_t*, R5900Context* ctx, PS2Runtime*) { ctx->setV0(0); }

// v0 = 0x2000000.
void GetMemorySize(uint8_t*, R5900Context* ctx, PS2Runtime*) { ctx->setV0(0x2000000); }

// No effect at all.
void Deci2Call(uint8_t*, R5900Context*, PS2Runtime*) {}

// Forwards.
void SetGsCrt(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    GsSetCrt(rdram, ctx, runtime);
}
void iGsGetIMR(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    GsGetIMR(rdram, ctx, runtime);
}
void iGsPutIMR(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    GsPutIMR(rdram, ctx, runtime);
}

}  // namespace ps2_syscalls
