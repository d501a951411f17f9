// The endless image's main thread, as generated from:
//
//   100800  la   a0, endlessText; jal puts
//   100808  li   a0, 0; li a1, 1; li a2, 2; li a3, 1; jal sceGsResetGraph        # NTSC, interlaced, frame
//   100820  la   a0, db; li a1, 0; li a2, 640; li a3, 448                        # PSMCT32, 640 x 448
//           li   t0, 0; li t1, 0; li t2, 1; jal sceGsSetDefDBuffDc              # no Z test, with clear
//   100840  li   t0, clearColour; sw t0, db+384; sw t0, db+752                 # both clears' RGBAQ
//           la   a0, textureRecord; la a1, texture; jal sceGsExecLoadImage
//   100858  lw   t0, loopCount; addiu t0, t0, 1; sw t0, loopCount               # loop head
//           la   a0, db; andi a1, t0, 1; jal sceGsSwapDBuffDc                  # show one, clear the other
//   100870  jal  padStep                                                    # pad 0 moves the sprite
//   100878  (the frame's A+D table from t0); jal drawFrame
//   10087c  jal  sceGsSyncV
//   100884  b    100858
#include "demo/demo_layout.h"
#include "demo/demo_pad_layout.h"
#include "demo/guest/demo_guest.h"

namespace demo {

namespace {

constexpr uint32_t kOffsetX = 2048 - 320;  // the drawing environment's XYOFFSET, in pixels
constexpr uint32_t kOffsetY = 2048 - 224;
constexpr uint64_t kTex0 = uint64_t(kTextureBlock) | uint64_t(1) << 14 | uint64_t(4) << 26 | uint64_t(4) << 30 |
                           uint64_t(1) << 34 | uint64_t(1) << 35;  // TBW 1, 16 x 16, RGBA, DECAL

uint64_t xyz(uint32_t x, uint32_t y) { return uint64_t((x + kOffsetX) * 16) | uint64_t((y + kOffsetY) * 16) << 16; }

// 0, 1, ..., period - 1, period, period - 1, ..., 1: a position that goes and comes back.
uint32_t bounce(uint32_t step, uint32_t period) {
    const uint32_t at = step % (2 * period);
    return at < period ? at : 2 * period - at;
}

void storeDouble(uint8_t* rdram, uint32_t address, uint64_t value) {
    storeWord(rdram, address, uint32_t(value));
    storeWord(rdram, address + 4, uint32_t(value >> 32));
}

// The frame's A+D pairs, from the frame count, as the generated arithmetic
// and stores leave them in the table.
void fillFrameTable(uint8_t* rdram, uint32_t frame) {
    uint32_t count = 0;
    auto pair = [&](uint32_t reg, uint64_t value) {
        const uint32_t slot = kAdTableAddress + count * 16;
        storeWord(rdram, slot, reg);
        storeWord(rdram, slot + 4, 0);
        storeDouble(rdram, slot + 8, value);
        ++count;
    };
    // A textured 128 x 128 sprite where pad 0's d-pad put it.
    const uint32_t spriteX = loadWord(rdram, kSpriteXAddress);
    const uint32_t spriteY = loadWord(rdram, kSpriteYAddress);
    pair(0x06, kTex0);
    pair(0x00, 6 | 1u << 4 | 1u << 8);  // sprite, textured, UV
    pair(0x03, 0);
    pair(0x05, xyz(spriteX, spriteY));
    pair(0x03, uint64_t(kTextureSide * 16) | uint64_t(kTextureSide * 16) << 16);
    pair(0x05, xyz(spriteX + kSpriteSide, spriteY + kSpriteSide));
    // A shaded triangle whose corners move.
    pair(0x00, 3 | 1u << 3);  // triangle, Gouraud
    pair(0x01, 0x800000F0u);
    pair(0x05, xyz(60 + bounce(frame * 3, 200), 420));
    pair(0x01, 0x8000F000u);
    pair(0x05, xyz(580 - bounce(frame * 2, 200), 400 - bounce(frame, 60)));
    pair(0x01, 0x80F00000u);
    pair(0x05, xyz(320, 200 + bounce(frame * 2, 80)));
    // A flat square going up and down.
    pair(0x00, 6);
    pair(0x01, 0x8000E0F0u);
    const uint32_t squareY = 16 + bounce(frame * 5, 360);
    pair(0x05, xyz(560, squareY));
    pair(0x05, xyz(624, squareY + 64));
    storeWord(rdram, kAdCountAddress, count);
}

}  // namespace

void endlessMain(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    switch (ctx->pc) {
        default:
            setReg(ctx, kRegA0, kEndlessTextAddress);
            if (!jal(rdram, ctx, runtime, 0x100800, kPutsEntry)) return;
            [[fallthrough]];
        case 0x100808:
            setReg(ctx, kRegA0, 0);
            setReg(ctx, kRegA1, 1);
            setReg(ctx, kRegA2, 2);
            setReg(ctx, kRegA3, 1);
            if (!jal(rdram, ctx, runtime, 0x100818, kResetGraphEntry)) return;
            [[fallthrough]];
        case 0x100820:
            setReg(ctx, kRegA0, kDoubleBufferAddress);
            setReg(ctx, kRegA1, 0);
            setReg(ctx, kRegA2, 640);
            setReg(ctx, kRegA3, 448);
            setReg(ctx, kRegT0, 0);
            setReg(ctx, kRegT1, 0);
            setReg(ctx, kRegT2, 1);
            if (!jal(rdram, ctx, runtime, 0x100838, kSetDefDBuffDcEntry)) return;
            [[fallthrough]];
        case 0x100840:
            setReg(ctx, kRegT0, kEndlessClearColour);
            storeWord(rdram, kDoubleBufferAddress + 384, reg(ctx, kRegT0));
            storeWord(rdram, kDoubleBufferAddress + 752, reg(ctx, kRegT0));
            setReg(ctx, kRegA0, kTextureRecordAddress);
            setReg(ctx, kRegA1, kTextureAddress);
            if (!jal(rdram, ctx, runtime, 0x100850, kExecLoadImageEntry)) return;
            [[fallthrough]];
        case 0x100858:
        loopHead:
            ctx->pc = 0x100858;
            setReg(ctx, kRegT0, loadWord(rdram, kLoopCountAddress) + 1);
            storeWord(rdram, kLoopCountAddress, reg(ctx, kRegT0));
            setReg(ctx, kRegA0, kDoubleBufferAddress);
            setReg(ctx, kRegA1, reg(ctx, kRegT0) & 1);
            if (!jal(rdram, ctx, runtime, 0x100868, kSwapDBuffDcEntry)) return;
            [[fallthrough]];
        case 0x100870:
            if (!jal(rdram, ctx, runtime, 0x100870, kPadStepEntry)) return;
            [[fallthrough]];
        case 0x100878:
            fillFrameTable(rdram, loadWord(rdram, kLoopCountAddress));
            if (!jal(rdram, ctx, runtime, 0x100874, kDrawFrameEntry)) return;
            [[fallthrough]];
        case 0x10087C:
            if (!jal(rdram, ctx, runtime, 0x10087C, kSyncVEntry)) return;
            [[fallthrough]];
        case 0x100884:
            if (loopBack(ctx, runtime, 0x100858)) return;
            goto loopHead;
    }
}

// drawFrame, as generated from:
//
//   100900  la a0, pk; la a1, buffer; jal sceGifPkInit
//   100908  la a0, pk; li a1, 0; li a2, 0; li a3, 0; jal sceGifPkCnt
//   100918  la a0, pk; lq a1, tag; jal sceGifPkOpenGifTag      # PACKED, NREG 1, A+D, EOP
//   100924  li s0, 0
//   100928  lw t0, adCount; bge s0, t0, 100940                 # loop head
//           la a0, pk; lw a1, table[s0].reg; ld a2, table[s0].value; jal sceGifPkAddGsAD
//   10093c  addiu s0, s0, 1; b 100928
//   100940  la a0, pk; jal sceGifPkCloseGifTag
//   100948  la a0, pk; li a1, 0; li a2, 0; li a3, 0; jal sceGifPkEnd
//   100950  la a0, pk; jal sceGifPkTerminate
//   100958  li a0, 2; la a1, buffer; jal sceDmaSend            # the GIF channel
//   100964  jr ra
void drawFrame(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    switch (ctx->pc) {
        default:
            ctx->gpr[kRegS1] = ctx->gpr[kRegRa];  // the return address, kept across the calls
            setReg(ctx, kRegA0, kPacketRecordAddress);
            setReg(ctx, kRegA1, kPacketBufferAddress);
            if (!jal(rdram, ctx, runtime, 0x100900, kGifPkInitEntry)) return;
            [[fallthrough]];
        case 0x100908:
            setReg(ctx, kRegA0, kPacketRecordAddress);
            setReg(ctx, kRegA1, 0);
            setReg(ctx, kRegA2, 0);
            setReg(ctx, kRegA3, 0);
            if (!jal(rdram, ctx, runtime, 0x100910, kGifPkCntEntry)) return;
            [[fallthrough]];
        case 0x100918:
            setReg(ctx, kRegA0, kPacketRecordAddress);
            ctx->gpr[kRegA1].u64[0] = uint64_t(1) << 60 | uint64_t(1) << 15;
            ctx->gpr[kRegA1].u64[1] = 0xE;
            if (!jal(rdram, ctx, runtime, 0x10091C, kGifPkOpenGifTagEntry)) return;
            [[fallthrough]];
        case 0x100924:
            setReg(ctx, kRegS0, 0);
            [[fallthrough]];
        case 0x100928:
        loopHead:
            ctx->pc = 0x100928;
            if (reg(ctx, kRegS0) >= loadWord(rdram, kAdCountAddress) || reg(ctx, kRegS0) >= kAdTableSlots) {
                goto closeTag;
            }
            setReg(ctx, kRegA0, kPacketRecordAddress);
            setReg(ctx, kRegA1, loadWord(rdram, kAdTableAddress + reg(ctx, kRegS0) * 16));
            ctx->gpr[kRegA2].u64[0] = uint64_t(loadWord(rdram, kAdTableAddress + reg(ctx, kRegS0) * 16 + 8)) |
                                      uint64_t(loadWord(rdram, kAdTableAddress + reg(ctx, kRegS0) * 16 + 12)) << 32;
            if (!jal(rdram, ctx, runtime, 0x100934, kGifPkAddGsADEntry)) return;
            [[fallthrough]];
        case 0x10093C:
            setReg(ctx, kRegS0, reg(ctx, kRegS0) + 1);
            if (loopBack(ctx, runtime, 0x100928)) return;
            goto loopHead;
        case 0x100940:
        closeTag:
            setReg(ctx, kRegA0, kPacketRecordAddress);
            if (!jal(rdram, ctx, runtime, 0x100940, kGifPkCloseGifTagEntry)) return;
            [[fallthrough]];
        case 0x100948:
            setReg(ctx, kRegA0, kPacketRecordAddress);
            setReg(ctx, kRegA1, 0);
            setReg(ctx, kRegA2, 0);
            setReg(ctx, kRegA3, 0);
            if (!jal(rdram, ctx, runtime, 0x100948, kGifPkEndEntry)) return;
            [[fallthrough]];
        case 0x100950:
            setReg(ctx, kRegA0, kPacketRecordAddress);
            if (!jal(rdram, ctx, runtime, 0x100950, kGifPkTerminateEntry)) return;
            [[fallthrough]];
        case 0x100958:
            setReg(ctx, kRegA0, 2);
            setReg(ctx, kRegA1, kPacketBufferAddress);
            if (!jal(rdram, ctx, runtime, 0x10095C, kDmaSendEntry)) return;
            [[fallthrough]];
        case 0x100964:
            ctx->pc = reg(ctx, kRegS1);
            return;
    }
}

}  // namespace demo
