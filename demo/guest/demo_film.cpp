// The endless image's opening film, as generated from:
//
//   100c00  la   a0, filmText; jal puts
//   100c08  li   a0, 0; li a1, 1; li a2, 2; li a3, 1; jal sceGsResetGraph       # NTSC, interlaced, frame
//   100c18  li   t0, 1; sd t0, PMODE; sw t0, D_CTRL                              # read circuit 1, DMA on
//   100c20  la   a0, record; la a1, work; li a2, workSize; jal sceMpegCreate
//   100c30  la   a0, record; li a1, 1; la a2, filmFeed; la a3, feedRecord; jal sceMpegAddCallback
//   100c40  la   a0, record; la a1, image; li a2, imageMacroblocks; jal sceMpegGetPicture   # loop head
//   100c50  li   s0, 0
//   100c54  sll  t0, s0, chainShift; la t1, chains; addu t0, t0, t1                # loop head: column s0
//           sw   t0, D2_TADR; sw zero, D2_QWC; li t0, 0x105; sw t0, D2_CHCR      # upload it (the last: show)
//           addiu s0, s0, 1; sltiu t0, s0, chains; bnez t0, 100c54
//   100c60  jal  sceGsSyncV
//   100c68  jal  sceGsSyncV
//   100c70  lw   t0, record+0x40; lw t0, 0(t0); beqz t0, 100c40                 # until the film ends
//   100c78  la   a0, record; jal sceMpegDelete
//   100c80  j    endlessMain
//
// filmFeed, the no-data callback (a0 the record, a2 its argument):
//
//   100e00  move s1, ra; lw t0, feedOffset; lw t1, pssSize; subu a2, t1, t0
//           sltiu t2, a2, piece + 1; bnez t2, 1f; li a2, piece
//       1:  addu t1, t0, a2; sw t1, feedOffset; la a1, pss; addu a1, a1, t0; jal sceMpegDemuxPss
//   100e08  jr   s1
#include "demo/demo_layout.h"
#include "demo/film_layout.h"
#include "demo/guest/demo_guest.h"
#include "movies/mpeg_handlers.h"

namespace demo {

namespace {
constexpr uint32_t kPmode = 0x12000000;
constexpr uint32_t kDCtrl = 0x1000E000;
constexpr uint32_t kGifChcr = 0x1000A000;
constexpr uint32_t kGifQwc = 0x1000A020;
constexpr uint32_t kGifTadr = 0x1000A030;

template <GuestFunction handler>
void bound(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    ctx->pc = reg(ctx, kRegRa);
    handler(rdram, ctx, runtime);
}
}  // namespace

void filmMain(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    switch (ctx->pc) {
        default:
            setReg(ctx, kRegA0, kFilmTextAddress);
            if (!jal(rdram, ctx, runtime, 0x100C00, kPutsEntry)) return;
            [[fallthrough]];
        case 0x100C08:
            setReg(ctx, kRegA0, 0);
            setReg(ctx, kRegA1, 1);
            setReg(ctx, kRegA2, 2);
            setReg(ctx, kRegA3, 1);
            if (!jal(rdram, ctx, runtime, 0x100C10, kResetGraphEntry)) return;
            [[fallthrough]];
        case 0x100C18:
            ctx->pc = 0x100C18;
            runtime->guestWrite64(rdram, ctx, kPmode, 1);
            runtime->guestWrite32(rdram, ctx, kDCtrl, 1);
            setReg(ctx, kRegA0, kFilmRecordAddress);
            setReg(ctx, kRegA1, kFilmWorkAddress);
            setReg(ctx, kRegA2, kFilmWorkSize);
            if (!jal(rdram, ctx, runtime, 0x100C28, kMpegCreateEntry)) return;
            [[fallthrough]];
        case 0x100C30:
            setReg(ctx, kRegA0, kFilmRecordAddress);
            setReg(ctx, kRegA1, 1);
            setReg(ctx, kRegA2, kFilmFeedEntry);
            setReg(ctx, kRegA3, kFilmFeedRecordAddress);
            if (!jal(rdram, ctx, runtime, 0x100C38, kMpegAddCallbackEntry)) return;
            [[fallthrough]];
        case 0x100C40:
        loopHead:
            ctx->pc = 0x100C40;
            setReg(ctx, kRegA0, kFilmRecordAddress);
            setReg(ctx, kRegA1, kFilmImageAddress);
            setReg(ctx, kRegA2, kFilmImageMacroblocks);
            if (!jal(rdram, ctx, runtime, 0x100C48, kMpegGetPictureEntry)) return;
            [[fallthrough]];
        case 0x100C50:
            setReg(ctx, kRegS0, 0);
            [[fallthrough]];
        case 0x100C54:
        columnLoop:
            ctx->pc = 0x100C54;
            runtime->guestWrite32(rdram, ctx, kGifTadr, kFilmChainAddress + reg(ctx, kRegS0) * kFilmChainStride * 16);
            runtime->guestWrite32(rdram, ctx, kGifQwc, 0);
            runtime->guestWrite32(rdram, ctx, kGifChcr, 0x105);
            setReg(ctx, kRegS0, reg(ctx, kRegS0) + 1);
            if (reg(ctx, kRegS0) < kFilmChains) {
                if (loopBack(ctx, runtime, 0x100C54)) return;
                goto columnLoop;
            }
            if (!jal(rdram, ctx, runtime, 0x100C58, kSyncVEntry)) return;
            [[fallthrough]];
        case 0x100C60:
            if (!jal(rdram, ctx, runtime, 0x100C60, kSyncVEntry)) return;
            [[fallthrough]];
        case 0x100C68:
        case 0x100C70:
            setReg(ctx, kRegT0, loadWord(rdram, loadWord(rdram, kFilmRecordAddress + 0x40)));
            if (reg(ctx, kRegT0) == 0) {
                if (loopBack(ctx, runtime, 0x100C40)) return;
                goto loopHead;
            }
            setReg(ctx, kRegA0, kFilmRecordAddress);
            if (!jal(rdram, ctx, runtime, 0x100C78, kMpegDeleteEntry)) return;
            [[fallthrough]];
        case 0x100C80:
            ctx->pc = 0x100C80;
            runtime->guestBranch(rdram, ctx, kEndlessEntry, 0x100C80, 0, GuestBranchKind::DirectJump, "j");
            return;
    }
}

void filmFeed(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    switch (ctx->pc) {
        default: {
            ctx->gpr[kRegS1] = ctx->gpr[kRegRa];
            const uint32_t offset = loadWord(rdram, kFilmFeedOffsetAddress);
            const uint32_t size = loadWord(rdram, kFilmPssSizeAddress);
            const uint32_t left = size > offset ? size - offset : 0;
            const uint32_t piece = left < kFilmFeedPiece ? left : kFilmFeedPiece;
            storeWord(rdram, kFilmFeedOffsetAddress, offset + piece);
            setReg(ctx, kRegA1, kFilmPssAddress + offset);
            setReg(ctx, kRegA2, piece);
            if (!jal(rdram, ctx, runtime, 0x100E00, kMpegDemuxPssEntry)) return;
            [[fallthrough]];
        }
        case 0x100E08:
            ctx->pc = reg(ctx, kRegS1);
            return;
    }
}

const BoundEntry kFilmEntries[] = {
    {kMpegCreateEntry, &bound<&ps2_stubs::sceMpegCreate>},
    {kMpegAddCallbackEntry, &bound<&ps2_stubs::sceMpegAddCallback>},
    {kMpegGetPictureEntry, &bound<&ps2_stubs::sceMpegGetPicture>},
    {kMpegDemuxPssEntry, &bound<&ps2_stubs::sceMpegDemuxPss>},
    {kMpegDeleteEntry, &bound<&ps2_stubs::sceMpegDelete>},
};

std::span<const BoundEntry> filmEntries() { return kFilmEntries; }

}  // namespace demo
