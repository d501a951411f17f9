// Bodies of the EE kernel calls that the handler name tables bind before kernel/ carries them out.
// The fixed answers, forwards and reports are final; the rest report themselves until their own
// code replaces them: whoever writes one of those removes its line here.

#include "kernel/kernel_call_handlers.h"

#include "kernel/gs_vsync_calls.h"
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
    ps2_syscalls::GsSetCrt(rdram, ctx, runtime);
}
void iGsGetIMR(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    ps2_syscalls::GsGetIMR(rdram, ctx, runtime);
}
void iGsPutIMR(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    ps2_syscalls::GsPutIMR(rdram, ctx, runtime);
}

}  // namespace ps2_syscalls
