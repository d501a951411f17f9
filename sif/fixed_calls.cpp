// The SIF entries whose answer is fixed, the ones reported to the
// unimplemented-stub reporter, and the entries under other SDK names that
// forward unchanged to the handler named beside them.

#include "sif/handlers.h"

#include "sif/elf_module_calls_buffer.h"
#include "sif/calls.h"
#include "sif/module_calls.h"
#include "kernel/elf_module_calls.h"
#include "runtime/r5900_context.h"
#include "runtime/stub_reporter.h"

namespace ps2_syscalls {

// v0 = a0, sign-extended.
void sceRpcGetPacket(uint8_t*, R5900Context* ctx, PS2Runtime*) { ctx->setV0Signed(ctx->s32(kRegA0)); }

// Forwards.
void sceSifCallRpc(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    // The same context is passed on, so v0 is set by the handler. Nothing may be added after the
    // forward that relies on the call being over, since an end function can finish it later.
    ps2_syscalls::SifCallRpc(rdram, ctx, runtime);
}
void sceSifLoadModule(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    ps2_syscalls::SifLoadModule(rdram, ctx, runtime);
}

}  // namespace ps2_syscalls

namespace ps2_stubs {

// v0 = 0.
void sceSifExecRequest(uint8_t*, R5900Context* ctx, PS2Runtime*) { ctx->setV0(0); }
// Touches no table, so registered servers and queues stay; sceSifExitCmd, by contrast, resets the
// SIF state.
void sceSifExitRpc(uint8_t*, R5900Context* ctx, PS2Runtime*) { ctx->setV0(0); }
// As a request pointer 0 is null, so a game that polls here finds no request.
void sceSifGetNextRequest(uint8_t*, R5900Context* ctx, PS2Runtime*) { ctx->setV0(0); }
void sceSifInitIopHeap(uint8_t*, R5900Context* ctx, PS2Runtime*) { ctx->setV0(0); }
void sceSifLoadFileReset(uint8_t*, R5900Context* ctx, PS2Runtime*) { ctx->setV0(0); }
void sceSifLoadIopHeap(uint8_t*, R5900Context* ctx, PS2Runtime*) { ctx->setV0(0); }
// Returns at once instead of looping, and serves no request.
void sceSifRpcLoop(uint8_t*, R5900Context* ctx, PS2Runtime*) { ctx->setV0(0); }
// Gives the same answer as sceSifSetDChain directly, without forwarding to it.
void isceSifSetDChain(uint8_t*, R5900Context* ctx, PS2Runtime*) { ctx->setV0(0); }
// sceSifSetDma has finished its copies by the time it returns, so no transfer is left to stop.
void sceSifStopDma(uint8_t*, R5900Context* ctx, PS2Runtime*) { ctx->setV0(0); }
// The DMA calls read guest memory straight from its host bytes, so no cache write-back has to come
// first.
void sceSifWriteBackDCache(uint8_t*, R5900Context* ctx, PS2Runtime*) { ctx->setV0(0); }

// v0 = 1.
void sceSifIsAliveIop(uint8_t*, R5900Context* ctx, PS2Runtime*) { ctx->setV0(1); }
// Answers 1 on the first call, so a game that waits in a loop for the IOP leaves it at once.
void sceSifSyncIop(uint8_t*, R5900Context* ctx, PS2Runtime*) { ctx->setV0(1); }

// v0 = a0, sign-extended.
void sceSifGetIopAddr(uint8_t*, R5900Context* ctx, PS2Runtime*) { ctx->setV0Signed(ctx->s32(kRegA0)); }

// v0 = a1, sign-extended.
void sceSifSetIopAddr(uint8_t*, R5900Context* ctx, PS2Runtime*) { ctx->setV0Signed(ctx->s32(kRegA1)); }

// Reported to the unimplemented-stub reporter under their own names.
VEK_REPORTING_HANDLER(sceSifCmdIntrHdlr)

// Forwards.
void sceSifBindRpc(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    ps2_syscalls::SifBindRpc(rdram, ctx, runtime);
}
void sceSifCheckStatRpc(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    ps2_syscalls::SifCheckStatRpc(rdram, ctx, runtime);
}
void sceSifInitRpc(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    ps2_syscalls::SifInitRpc(rdram, ctx, runtime);
}
void sceSifRegisterRpc(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    ps2_syscalls::SifRegisterRpc(rdram, ctx, runtime);
}
void sceSifRemoveRpc(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    ps2_syscalls::SifRemoveRpc(rdram, ctx, runtime);
}
void sceSifRemoveRpcQueue(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    ps2_syscalls::SifRemoveRpcQueue(rdram, ctx, runtime);
}
void sceSifSetRpcQueue(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    ps2_syscalls::SifSetRpcQueue(rdram, ctx, runtime);
}
void isceSifSetDma(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    // Both names draw on one transfer id counter, so an id of 1 from one is followed by 2 from the
    // other.
    ps2_stubs::sceSifSetDma(rdram, ctx, runtime);
}

void sceSifLoadModule(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    // Goes straight to SifLoadModule, as the function of the same name in ps2_syscalls does.
    ps2_syscalls::SifLoadModule(rdram, ctx, runtime);
}
void sceSifLoadElf(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    // The namespace is needed here: without it the name would mean this very function, which would
    // call itself without end. The same holds for the two forwards below.
    ps2_syscalls::sceSifLoadElf(rdram, ctx, runtime);
}
void sceSifLoadElfPart(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    ps2_syscalls::sceSifLoadElfPart(rdram, ctx, runtime);
}
void sceSifLoadModuleBuffer(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    ps2_syscalls::sceSifLoadModuleBuffer(rdram, ctx, runtime);
}

}  // namespace ps2_stubs
