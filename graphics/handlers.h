/*
 * Declares handlers that stand in for guest library routines and share one signature, with
 * arguments and results passed in the guest registers of ctx. The packet handlers keep their state
 * in the guest record at a0, so calls on one packet depend on each other. The usual order is Init,
 * a DMA tag, a GIF tag, data, closing the GIF tag, then Terminate. VIF1 packets wrap the GIF tag
 * in a DIRECT code that is closed after it.
 */
#pragma once
// Handlers of the DMA, GIF and VIF1 packet and GS library calls.

#include <cstdint>

#include "runtime/guest_function.h"

namespace ps2_stubs {

// v0 = 0.
void sceGsResetPath(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceGsSetDefClear(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);

// v0 = a0, sign-extended.
void DmaAddr(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);

// Reported to the unimplemented-stub reporter under their own names.
void sceDmaCallback(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceDmaDebug(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceDmaLastSyncTime(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceDmaPause(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceDmaRecv(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceDmaRecvI(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceDmaRecvN(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceDmaRestart(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceDmaWatch(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);

// Forwards: the three arguments go on unchanged to the handler named beside each.
void sceGsSetDefStoreImage(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);  // ps2_stubs::sceGsSetDefLoadImage

// DMA channels, GIF and VIF1 packet building, GS environments, buffers and sync.
void sceDmaGetChan(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceDmaGetEnv(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceDmaPutEnv(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceDmaPutStallAddr(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceDmaReset(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceDmaSend(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceDmaSendI(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceDmaSendM(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceDmaSendN(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceDmaSync(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceDmaSyncN(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
// a1 is the GS register and a2 its 64-bit value; takes 16 bytes of the packet.
void sceGifPkAddGsAD(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
// Appends the 64 bits of a1, so two calls fill one quadword.
void sceGifPkAddGsData(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
// Call before the next DMA tag is added, since the loop count is measured up to the current
// position.
void sceGifPkCloseGifTag(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
// a1 and a2 become the last two words of the tag, and a3 is merged into its first.
void sceGifPkCnt(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceGifPkEnd(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
// a1 is the address where the packet starts; nothing is written there yet.
void sceGifPkInit(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
// a1 holds the whole 128-bit tag.
void sceGifPkOpenGifTag(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
// a1 is the address of the data, a2 its quadword count; the data stays where it is and must live
// until the transfer.
void sceGifPkRef(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
// a1 to a3 describe the target buffer, t0 and t1 the image and its quadwords, t2 and t3 the
// position; width and height are on the stack.
void sceGifPkRefLoadImage(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
// v0 = the base, or 0 when the record cannot be read.
void sceGifPkReset(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
// a1 counts 32-bit words; v0 = the address of the reserved space, which the caller fills.
void sceGifPkReserve(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
// v0 = the aligned end of the packet.
void sceGifPkTerminate(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceGsExecLoadImage(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceGsExecStoreImage(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceGsGetGParam(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceGsPutDispEnv(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceGsPutDrawEnv(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceGsResetGraph(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceGsSetDefDBuffDc(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceGsSetDefDBuff(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceGsSetDefDispEnv(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceGsSetDefDrawEnv(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceGsSetDefDrawEnv2(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceGsSetDefLoadImage(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceGsSwapDBuffDc(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceGsSwapDBuff(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceGsSyncPath(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceGsSyncVCallback(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceGszbufaddr(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceVif1PkAddGsAD(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
// a1 is the power of two of the alignment in words, a2 the word offset inside that block.
void sceVif1PkAlign(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
// a1 is the address of the called chain, a2 is merged into the tag's first word.
void sceVif1PkCall(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
// Call after the GIF tag is closed, so that its padding is counted.
void sceVif1PkCloseDirectCode(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceVif1PkCloseGifTag(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
// a1 is merged into the tag's first word; the tag takes 8 bytes and VIF codes may follow directly.
void sceVif1PkCnt(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceVif1PkEnd(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceVif1PkInit(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
// A nonzero a1 asks for the VIF interrupt bit on the code.
void sceVif1PkOpenDirectCode(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceVif1PkOpenGifTag(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceVif1PkReset(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceVif1PkReserve(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
// v0 = the aligned end; close the GIF tag and the DIRECT code first.
void sceVif1PkTerminate(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);

}  // namespace ps2_stubs
