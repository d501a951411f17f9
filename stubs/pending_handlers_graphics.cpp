// Bodies of the DMA, GIF and VIF1 packet and GS library calls that the handler name tables bind
// before gs/ carries them out. The fixed answers, forwards and reports are final; the rest report
// themselves until their own code replaces them: whoever writes one of those removes its line
// here.

#include "gs/graphics_handlers.h"

#include "runtime/r5900_context.h"
#include "stubs/stub_reporter.h"

namespace ps2_stubs {

// v0 = 0.
void sceGsResetPath(uint8_t*, R5900Context* ctx, PS2Runtime*) { ctx->setV0(0); }
void sceGsSetDefClear(uint8_t*, R5900Context* ctx, PS2Runtime*) { ctx->setV0(0); }

// v0 = a0, sign-extended.
void DmaAddr(uint8_t*, R5900Context* ctx, PS2Runtime*) { ctx->setV0Signed(ctx->s32(kRegA0)); }

// Reported to the unimplemented-stub reporter under their own names.
VEK_REPORTING_HANDLER(sceDmaCallback)
VEK_REPORTING_HANDLER(sceDmaDebug)
VEK_REPORTING_HANDLER(sceDmaLastSyncTime)
VEK_REPORTING_HANDLER(sceDmaPause)
VEK_REPORTING_HANDLER(sceDmaRecv)
VEK_REPORTING_HANDLER(sceDmaRecvI)
VEK_REPORTING_HANDLER(sceDmaRecvN)
VEK_REPORTING_HANDLER(sceDmaRestart)
VEK_REPORTING_HANDLER(sceDmaWatch)

// Forwards.
void sceGsSetDefStoreImage(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    ps2_stubs::sceGsSetDefLoadImage(rdram, ctx, runtime);
}

// Not carried out yet: each reports itself under its own name.
VEK_REPORTING_HANDLER(sceDmaGetChan)
VEK_REPORTING_HANDLER(sceDmaGetEnv)
VEK_REPORTING_HANDLER(sceDmaPutEnv)
VEK_REPORTING_HANDLER(sceDmaPutStallAddr)
VEK_REPORTING_HANDLER(sceDmaReset)
VEK_REPORTING_HANDLER(sceDmaSend)
VEK_REPORTING_HANDLER(sceDmaSendI)
VEK_REPORTING_HANDLER(sceDmaSendM)
VEK_REPORTING_HANDLER(sceDmaSendN)
VEK_REPORTING_HANDLER(sceDmaSync)
VEK_REPORTING_HANDLER(sceDmaSyncN)
VEK_REPORTING_HANDLER(sceGifPkAddGsAD)
VEK_REPORTING_HANDLER(sceGifPkAddGsData)
VEK_REPORTING_HANDLER(sceGifPkCloseGifTag)
VEK_REPORTING_HANDLER(sceGifPkCnt)
VEK_REPORTING_HANDLER(sceGifPkEnd)
VEK_REPORTING_HANDLER(sceGifPkInit)
VEK_REPORTING_HANDLER(sceGifPkOpenGifTag)
VEK_REPORTING_HANDLER(sceGifPkRef)
VEK_REPORTING_HANDLER(sceGifPkRefLoadImage)
VEK_REPORTING_HANDLER(sceGifPkReset)
VEK_REPORTING_HANDLER(sceGifPkReserve)
VEK_REPORTING_HANDLER(sceGifPkTerminate)
VEK_REPORTING_HANDLER(sceGsExecLoadImage)
VEK_REPORTING_HANDLER(sceGsExecStoreImage)
VEK_REPORTING_HANDLER(sceGsGetGParam)
VEK_REPORTING_HANDLER(sceGsPutDispEnv)
VEK_REPORTING_HANDLER(sceGsPutDrawEnv)
VEK_REPORTING_HANDLER(sceGsResetGraph)
VEK_REPORTING_HANDLER(sceGsSetDefDBuffDc)
VEK_REPORTING_HANDLER(sceGsSetDefDBuff)
VEK_REPORTING_HANDLER(sceGsSetDefDispEnv)
VEK_REPORTING_HANDLER(sceGsSetDefDrawEnv)
VEK_REPORTING_HANDLER(sceGsSetDefDrawEnv2)
VEK_REPORTING_HANDLER(sceGsSetDefLoadImage)
VEK_REPORTING_HANDLER(sceGsSwapDBuffDc)
VEK_REPORTING_HANDLER(sceGsSwapDBuff)
VEK_REPORTING_HANDLER(sceGsSyncPath)
VEK_REPORTING_HANDLER(sceGsSyncVCallback)
VEK_REPORTING_HANDLER(sceGszbufaddr)
VEK_REPORTING_HANDLER(sceVif1PkAddGsAD)
VEK_REPORTING_HANDLER(sceVif1PkAlign)
VEK_REPORTING_HANDLER(sceVif1PkCall)
VEK_REPORTING_HANDLER(sceVif1PkCloseDirectCode)
VEK_REPORTING_HANDLER(sceVif1PkCloseGifTag)
VEK_REPORTING_HANDLER(sceVif1PkCnt)
VEK_REPORTING_HANDLER(sceVif1PkEnd)
VEK_REPORTING_HANDLER(sceVif1PkInit)
VEK_REPORTING_HANDLER(sceVif1PkOpenDirectCode)
VEK_REPORTING_HANDLER(sceVif1PkOpenGifTag)
VEK_REPORTING_HANDLER(sceVif1PkReset)
VEK_REPORTING_HANDLER(sceVif1PkReserve)
VEK_REPORTING_HANDLER(sceVif1PkTerminate)

}  // namespace ps2_stubs
