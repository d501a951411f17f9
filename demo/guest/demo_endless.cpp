// The endless image's main thread, as generated from:
//
//   100800  la   a0, endlessText; jal puts
//   100808  lw   t0, loopCount; addiu t0, t0, 1; sw t0, loopCount   # loop head
//   100814  jal  sceGsSyncV
//   10081c  b    100808
#include "demo/demo_layout.h"
#include "demo/guest/demo_guest.h"

namespace demo {

void endlessMain(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    switch (ctx->pc) {
        default:
            setReg(ctx, kRegA0, kEndlessTextAddress);
            if (!jal(rdram, ctx, runtime, 0x100800, kPutsEntry)) return;
            [[fallthrough]];
        case 0x100808:
        loopHead:
            ctx->pc = 0x100808;
            setReg(ctx, kRegT0, loadWord(rdram, kLoopCountAddress) + 1);
            storeWord(rdram, kLoopCountAddress, reg(ctx, kRegT0));
            if (!jal(rdram, ctx, runtime, 0x100814, kSyncVEntry)) return;
            [[fallthrough]];
        case 0x10081C:
            if (loopBack(ctx, runtime, 0x100808)) return;
            goto loopHead;
    }
}

}  // namespace demo
