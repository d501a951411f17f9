#pragma once
// Handlers of the MPEG and IPU library calls.

#include <cstdint>

#include "runtime/guest_function.h"

namespace ps2_stubs {

// v0 = 0.
void sceIpuRestartDMA(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceIpuStopDMA(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceIpuSync(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceMpegDispCenterOffX(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceMpegDispCenterOffY(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceMpegResetDefaultPtsGap(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceMpegSetDefaultPtsGap(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);

// Reported to the unimplemented-stub reporter under their own names.
void sceMpegGetPictureRAW8(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceMpegGetPictureRAW8xy(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);

// MPEG decoding and the IPU.
void sceIpuInit(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceMpegAddBs(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceMpegAddCallback(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceMpegAddStrCallback(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceMpegClearRefBuff(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceMpegCreate(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceMpegDelete(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceMpegDemuxPss(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceMpegDemuxPssRing(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceMpegDispHeight(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceMpegDispWidth(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceMpegFlush(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceMpegGetDecodeMode(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceMpegGetPicture(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceMpegInit(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceMpegIsEnd(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceMpegIsRefBuffEmpty(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceMpegReset(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceMpegSetDecodeMode(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceMpegSetImageBuff(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);

}  // namespace ps2_stubs
