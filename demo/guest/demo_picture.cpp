// The picture image's main thread, as generated from:
//
//   100a00  la   a0, pictureText; jal puts
//   100a08  li   t0, 1; sd t0, PMODE                  # read circuit 1 on
//   100a10  li   t0, 1; sw t0, D_CTRL                 # DMA enabled
//   100a18  la   t0, picturePacket; sw t0, D2_MADR
//   100a20  li   t0, packetQwords; sw t0, D2_QWC
//   100a28  li   t0, 0x101; sw t0, D2_CHCR            # from memory, normal mode, STR
//   100a30  lw   t0, loopCount; addiu t0, t0, 1; sw t0, loopCount   # loop head
//   100a3c  jal  sceGsSyncV
//   100a44  b    100a30
#include "demo/demo_layout.h"
#include "demo/guest/demo_guest.h"

namespace demo {

namespace {
constexpr uint32_t kPmode = 0x12000000;
constexpr uint32_t kDCtrl = 0x1000E000;
constexpr uint32_t kGifChcr = 0x1000A000;
constexpr uint32_t kGifMadr = 0x1000A010;
constexpr uint32_t kGifQwc = 0x1000A020;
}  // namespace

void pictureMain(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    switch (ctx->pc) {
        default:
            setReg(ctx, kRegA0, kPictureTextAddress);
            if (!jal(rdram, ctx, runtime, 0x100A00, kPutsEntry)) return;
            [[fallthrough]];
        case 0x100A08:
            ctx->pc = 0x100A08;
            runtime->guestWrite64(rdram, ctx, kPmode, 1);
            runtime->guestWrite32(rdram, ctx, kDCtrl, 1);
            runtime->guestWrite32(rdram, ctx, kGifMadr, kPicturePacketAddress);
            runtime->guestWrite32(rdram, ctx, kGifQwc, kPicturePacketQwords);
            ctx->pc = 0x100A28;
            runtime->guestWrite32(rdram, ctx, kGifChcr, 0x101);
            [[fallthrough]];
        case 0x100A30:
        loopHead:
            ctx->pc = 0x100A30;
            setReg(ctx, kRegT0, loadWord(rdram, kLoopCountAddress) + 1);
            storeWord(rdram, kLoopCountAddress, reg(ctx, kRegT0));
            if (!jal(rdram, ctx, runtime, 0x100A3C, kSyncVEntry)) return;
            [[fallthrough]];
        case 0x100A44:
            if (loopBack(ctx, runtime, 0x100A30)) return;
            goto loopHead;
    }
}

}  // namespace demo
