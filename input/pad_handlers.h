/*
 * Declares the pad library calls with one shared signature: a handler finds its arguments in the
 * registers of ctx and leaves its answer in v0. Some answers are fixed; other handlers read or
 * change the two port records under the pad-state lock. scePadPortOpen has to come before
 * scePadRead or a mode change, which do nothing for a closed port, and the init and end calls
 * reset both ports. A mode change shows in the next scePadGetState as one busy answer, then as
 * stable.
 */
#pragma once
// Handlers of the pad library calls.

#include <cstdint>

#include "runtime/guest_function.h"

namespace ps2_stubs {

// v0 = 0.
void scePadInfoComb(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void scePadSetWarningLevel(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);

// v0 = 512.
void scePadGetModVersion(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);

// v0 = 2.
void scePadGetPortMax(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);

// v0 = 1.
void scePadGetSlotMax(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void scePadSetActAlign(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void scePadSetActDirect(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void scePadSetVrefParam(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);

// Pad ports, state and modes.
void scePadEnd(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void scePadEnterPressMode(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void scePadExitPressMode(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
// Works on a closed port too; 0xFFFF for a port or slot out of range.
void scePadGetButtonMask(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void scePadGetDmaStr(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void scePadGetFrameCount(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void scePadGetReqState(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void scePadGetState(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void scePadInfoAct(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void scePadInfoMode(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void scePadInfoPressMode(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void scePadInit(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void scePadInit2(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void scePadPortClose(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void scePadPortOpen(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
// v0 = 1 when a frame was written; with 0 the guest's buffer is left as it was.
void scePadRead(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void scePadReqIntToStr(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void scePadSetButtonInfo(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void scePadSetMainMode(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void scePadSetReqState(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void scePadStateIntToStr(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);

// The first-read time and the read counter of port 0 back to the start (tests).
void resetPadReadClockForTesting();

}  // namespace ps2_stubs
