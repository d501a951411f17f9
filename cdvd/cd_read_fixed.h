#pragma once
// The CD/DVD drive calls with a fixed answer, the forward of sceCdReadIOPm
// and the two calls that are named but not carried out.

#include <cstdint>

#include "runtime/guest_function.h"

namespace ps2_stubs {

void sceCdInitEeCB(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);       // -> 1
void sceCdDiskReady(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);      // -> 2
void sceCdNcmdDiskReady(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);  // -> 2
void sceCdGetDiskType(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);    // -> 0x14
void sceCdSync(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);           // -> 0
void sceCdSyncS(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);          // -> 0
void sceCdCallback(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);       // -> 0, never calls back
void sceCdDelayThread(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);    // -> 0
void sceCdApplyNCmd(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);      // -> 1
void sceCdBreak(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);          // -> 1
void sceCdChangeThreadPriority(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);  // -> 1
void sceCdPause(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);          // -> 1
void sceCdStandby(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);        // -> 1
void sceCdStop(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);           // -> 1
void sceCdStream(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);         // -> 1
// Runs sceCdRead on the same registers.
void sceCdReadIOPm(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
// Report to the unimplemented-stub reporter under their own names.
void sceCdRI(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceCdRM(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);

}  // namespace ps2_stubs
