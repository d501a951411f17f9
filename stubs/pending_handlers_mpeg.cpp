// Bodies of the MPEG and IPU library calls that the handler name tables bind before movies/
// carries them out. The fixed answers, forwards and reports are final; the rest report themselves
// until their own code replaces them: whoever writes one of those removes its line here.

#include "movies/mpeg_handlers.h"

#include "runtime/r5900_context.h"
#include "runtime/stub_reporter.h"

namespace ps2_stubs {

// v0 = 0.
void sceIpuRestartDMA(uint8_t*, R5900Context* ctx, PS2Runtime*) { ctx->setV0(0); }
void sceIpuStopDMA(uint8_t*, R5900Context* ctx, PS2Runtime*) { ctx->setV0(0); }
void sceIpuSync(uint8_t*, R5900Context* ctx, PS2Runtime*) { ctx->setV0(0); }
void sceMpegDispCenterOffX(uint8_t*, R5900Context* ctx, PS2Runtime*) { ctx->setV0(0); }
void sceMpegDispCenterOffY(uint8_t*, R5900Context* ctx, PS2Runtime*) { ctx->setV0(0); }
void sceMpegResetDefaultPtsGap(uint8_t*, R5900Context* ctx, PS2Runtime*) { ctx->setV0(0); }
void sceMpegSetDefaultPtsGap(uint8_t*, R5900Context* ctx, PS2Runtime*) { ctx->setV0(0); }

// Reported to the unimplemented-stub reporter under their own names.
VEK_REPORTING_HANDLER(sceMpegGetPictureRAW8)
VEK_REPORTING_HANDLER(sceMpegGetPictureRAW8xy)

// Not carried out yet: each reports itself under its own name.
VEK_REPORTING_HANDLER(sceIpuInit)
VEK_REPORTING_HANDLER(sceMpegAddBs)
VEK_REPORTING_HANDLER(sceMpegAddCallback)
VEK_REPORTING_HANDLER(sceMpegAddStrCallback)
VEK_REPORTING_HANDLER(sceMpegClearRefBuff)
VEK_REPORTING_HANDLER(sceMpegCreate)
VEK_REPORTING_HANDLER(sceMpegDelete)
VEK_REPORTING_HANDLER(sceMpegDemuxPss)
VEK_REPORTING_HANDLER(sceMpegDemuxPssRing)
VEK_REPORTING_HANDLER(sceMpegDispHeight)
VEK_REPORTING_HANDLER(sceMpegDispWidth)
VEK_REPORTING_HANDLER(sceMpegFlush)
VEK_REPORTING_HANDLER(sceMpegGetDecodeMode)
VEK_REPORTING_HANDLER(sceMpegGetPicture)
VEK_REPORTING_HANDLER(sceMpegInit)
VEK_REPORTING_HANDLER(sceMpegIsEnd)
VEK_REPORTING_HANDLER(sceMpegIsRefBuffEmpty)
VEK_REPORTING_HANDLER(sceMpegReset)
VEK_REPORTING_HANDLER(sceMpegSetDecodeMode)
VEK_REPORTING_HANDLER(sceMpegSetImageBuff)

}  // namespace ps2_stubs
