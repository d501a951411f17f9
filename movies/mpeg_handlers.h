#pragma once
// Handlers of the MPEG and IPU library calls.

#include <cstdint>
#include <vector>

#include "runtime/guest_function.h"

namespace ps2_stubs {
struct MpegStreamCallbackEvent;
}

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

// Runs the stream callbacks of the events as nested guest calls, one after
// the other; the game's thread goes on after the handler's call once the last
// one has returned. Called without the film-state lock, after v0 is written.
void dispatchStreamCallbacks(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime,
                             const std::vector<MpegStreamCallbackEvent>& events);
// Runs the game's no-data callback as a nested guest call, then
// sceMpegGetPicture again on the caller's context.
void invokeNoDataCallback(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime, uint32_t handle,
                          uint32_t function, uint32_t argument);
// The port's count of sceMpegGetPicture calls, called as each call begins.
void installFilmPictureCounter(void (*count)());
// The IPU reset: the control and command register writes and the tables
// from the game's data into the input FIFO; v0 = 0.
void resetIpu(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);

}  // namespace ps2_stubs
