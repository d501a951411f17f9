#pragma once
// Handlers of the SDK's file-system layer, the C library's POSIX file calls
// and a few system routines, which need no machine behind them here: fixed
// answers, forwards to the fio handlers, and status records cleared.

#include <cstdint>

struct R5900Context;
class PS2Runtime;

namespace ps2_stubs {

// v0 = 0.
void sceFsInit(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceFsReset(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);

// The fio handlers of ps2_syscalls, with the same registers.
void open(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceOpen(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void close(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceClose(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void read(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceRead(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void write(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceWrite(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void lseek(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceLseek(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);

// a1 status record: its 128 bytes cleared, v0 = 0; -1 when they do not lie
// whole in guest memory.
void fstat(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void stat(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
// Request 1 (a1) with an argument address (a2) stores a 32-bit 0 there.
void sceIoctl(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
// Logs its name on its first 8 calls; v0 = 0.
void cvFsSetDefDev(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void builtin_set_imask(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);

// Asks the runtime to stop; v0 = 0.
void exit(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
// v0 = 1.
void getpid(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
// v0 = 0.
void sceIDC(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceSDC(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceDevVif0Reset(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceDevVu0Reset(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);

// Reported to the unimplemented-stub reporter under their own names.
void sceFsDbChk(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceFsIntrSigSema(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceFsSemExit(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceFsSemInit(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceFsSigSema(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceSetBrokenLink(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceSetPtm(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceRpcFreePacket(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceRpcGetFPacket(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceRpcGetFPacket2(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceDeci2Open(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceDeci2Close(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceDeci2ReqSend(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceDeci2Poll(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceDeci2ExRecv(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceDeci2ExSend(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceDeci2ExReqSend(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceDeci2ExLock(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceDeci2ExUnLock(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);

}  // namespace ps2_stubs
