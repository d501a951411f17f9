// Bodies of the pad library calls that the handler name tables bind before input/ carries them
// out. The fixed answers, forwards and reports are final; the rest report themselves until their
// own code replaces them: whoever writes one of those removes its line here.

#include "input/pad_handlers.h"

#include "runtime/r5900_context.h"
#include "runtime/stub_reporter.h"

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

// Not carried out yet: each reports itself under its own name.
VEK_REPORTING_HANDLER(scePadEnd)
VEK_REPORTING_HANDLER(scePadEnterPressMode)
VEK_REPORTING_HANDLER(scePadExitPressMode)
VEK_REPORTING_HANDLER(scePadGetButtonMask)
VEK_REPORTING_HANDLER(scePadGetDmaStr)
VEK_REPORTING_HANDLER(scePadGetFrameCount)
VEK_REPORTING_HANDLER(scePadGetReqState)
VEK_REPORTING_HANDLER(scePadGetState)
VEK_REPORTING_HANDLER(scePadInfoAct)
VEK_REPORTING_HANDLER(scePadInfoMode)
VEK_REPORTING_HANDLER(scePadInfoPressMode)
VEK_REPORTING_HANDLER(scePadInit)
VEK_REPORTING_HANDLER(scePadInit2)
VEK_REPORTING_HANDLER(scePadPortClose)
VEK_REPORTING_HANDLER(scePadPortOpen)
VEK_REPORTING_HANDLER(scePadRead)
VEK_REPORTING_HANDLER(scePadReqIntToStr)
VEK_REPORTING_HANDLER(scePadSetButtonInfo)
VEK_REPORTING_HANDLER(scePadSetMainMode)
VEK_REPORTING_HANDLER(scePadSetReqState)
VEK_REPORTING_HANDLER(scePadStateIntToStr)

}  // namespace ps2_stubs
