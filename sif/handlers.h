#pragma once
// Handlers of the SIF RPC and SIF command calls, the IOP heap and module calls
// and their SDK entry points.

#include <cstdint>

#include "runtime/guest_function.h"

namespace ps2_syscalls {

// v0 = a0, sign-extended.
void sceRpcGetPacket(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);

// Forwards: the three arguments go on unchanged to the handler named beside each.
void sceSifCallRpc(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);  // ps2_syscalls::SifCallRpc
void sceSifLoadModule(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);  // ps2_syscalls::SifLoadModule

// SIF RPC, SIF command, SIF register, IOP heap, IOP reset and module calls.
void SifStopModule(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void SifInitRpc(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void SifBindRpc(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void SifCallRpc(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void SifRegisterRpc(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void SifCheckStatRpc(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void SifSetRpcQueue(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void SifRemoveRpcQueue(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void SifRemoveRpc(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceSifSendCmd(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);

}  // namespace ps2_syscalls

namespace ps2_stubs {

// v0 = 0.
void sceSifExecRequest(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceSifExitRpc(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceSifGetNextRequest(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceSifInitIopHeap(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceSifLoadFileReset(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceSifLoadIopHeap(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceSifRpcLoop(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void isceSifSetDChain(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceSifStopDma(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceSifWriteBackDCache(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);

// v0 = 1.
void sceSifIsAliveIop(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceSifSyncIop(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);

// v0 = a0, sign-extended.
void sceSifGetIopAddr(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);

// v0 = a1, sign-extended.
void sceSifSetIopAddr(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);

// Reported to the unimplemented-stub reporter under their own names.
void sceSifCmdIntrHdlr(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);

// Forwards: the three arguments go on unchanged to the handler named beside each.
void sceSifBindRpc(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);  // ps2_syscalls::SifBindRpc
void sceSifCheckStatRpc(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);  // ps2_syscalls::SifCheckStatRpc
void sceSifInitRpc(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);  // ps2_syscalls::SifInitRpc
void sceSifRegisterRpc(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);  // ps2_syscalls::SifRegisterRpc
void sceSifRemoveRpc(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);  // ps2_syscalls::SifRemoveRpc
void sceSifRemoveRpcQueue(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);  // ps2_syscalls::SifRemoveRpcQueue
void sceSifSetRpcQueue(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);  // ps2_syscalls::SifSetRpcQueue
void isceSifSetDma(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);  // ps2_stubs::sceSifSetDma

// SIF RPC, SIF command, SIF register, IOP heap, IOP reset and module calls.
void sceSifAddCmdHandler(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceSifAllocIopHeap(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceSifAllocSysMemory(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceSifExitCmd(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceSifFreeIopHeap(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceSifFreeSysMemory(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceSifGetDataTable(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceSifGetOtherData(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceSifGetSreg(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceSifInitCmd(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceSifRebootIop(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceSifRemoveCmdHandler(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceSifResetIop(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceSifSetCmdBuffer(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceSifSetSreg(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceSifSetSysCmdBuffer(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);

// The ps2_stubs entries of names that also stand in the ps2_syscalls table,
// whose handlers lookups by name return instead: sceSifLoadModule runs
// ps2_syscalls::SifLoadModule, the three ELF and module-buffer loaders the
// ps2_syscalls handler of their own name, and sceSifSendCmd is the SIF
// command sender.
void sceSifLoadModule(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceSifLoadElf(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceSifLoadElfPart(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceSifLoadModuleBuffer(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceSifSendCmd(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);

}  // namespace ps2_stubs
