// The endless image's pad routine, as generated from:
//
//   100d80  lw   t0, padOpened; bnez t0, 100da0
//           li   a0, 0; jal scePadInit
//   100d90  li   a0, 0; li a1, 0; la a2, padBuffer; jal scePadPortOpen
//           li   t0, 1; sw t0, padOpened
//   100da0  li   a0, 0; li a1, 0; la a2, padBuffer; jal scePadRead
//   100db0  beqz v0, 100dd0
//           lhu  t1, padBuffer+2                                  # buttons, active low
//           (spriteX += 4 without bit 0x20, -= 4 without 0x80; spriteY likewise
//            with 0x40 and 0x10; each kept in its range)
//   100dd0  jr   ra
#include "demo/demo_pad_layout.h"
#include "demo/guest/demo_guest.h"
#include "input/pad_handlers.h"

namespace demo {

namespace {

constexpr int kRegS2 = 18;  // keeps the return address across the calls

template <GuestFunction handler>
void bound(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    ctx->pc = reg(ctx, kRegRa);
    handler(rdram, ctx, runtime);
}

// One step of a position while its two buttons say which way, within 0..max.
uint32_t stepped(uint32_t position, bool less, bool more, uint32_t max) {
    if (less && !more) return position >= kSpriteStep ? position - kSpriteStep : 0;
    if (more && !less) return position + kSpriteStep <= max ? position + kSpriteStep : max;
    return position;
}

const BoundEntry kPadEntries[] = {
    {kPadInitEntry, &bound<&ps2_stubs::scePadInit>},
    {kPadPortOpenEntry, &bound<&ps2_stubs::scePadPortOpen>},
    {kPadReadEntry, &bound<&ps2_stubs::scePadRead>},
};

}  // namespace

std::span<const BoundEntry> padEntries() { return kPadEntries; }

void padStep(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    switch (ctx->pc) {
        default:
            ctx->gpr[kRegS2] = ctx->gpr[kRegRa];
            if (loadWord(rdram, kPadOpenedAddress) != 0) goto readPad;
            // Bss starts zeroed: the sprite's home is written with the opening.
            setReg(ctx, kRegA0, 0);
            if (!jal(rdram, ctx, runtime, 0x100D88, kPadInitEntry)) return;
            [[fallthrough]];
        case 0x100D90:
            setReg(ctx, kRegA0, 0);
            setReg(ctx, kRegA1, 0);
            setReg(ctx, kRegA2, kPadBufferAddress);
            if (!jal(rdram, ctx, runtime, 0x100D98, kPadPortOpenEntry)) return;
            [[fallthrough]];
        case 0x100DA0:
            storeWord(rdram, kPadOpenedAddress, 1);
            storeWord(rdram, kSpriteXAddress, kSpriteHomeX);
            storeWord(rdram, kSpriteYAddress, kSpriteHomeY);
        readPad:
            setReg(ctx, kRegA0, 0);
            setReg(ctx, kRegA1, 0);
            setReg(ctx, kRegA2, kPadBufferAddress);
            if (!jal(rdram, ctx, runtime, 0x100DA8, kPadReadEntry)) return;
            [[fallthrough]];
        case 0x100DB0:
            if (reg(ctx, kRegV0) != 0) {
                const uint32_t buttons = loadWord(rdram, kPadBufferAddress) >> 16 & 0xFFFF;
                const auto held = [&](uint32_t bit) { return (buttons & bit) == 0; };
                storeWord(rdram, kSpriteXAddress,
                          stepped(loadWord(rdram, kSpriteXAddress), held(0x0080), held(0x0020), kSpriteMaxX));
                storeWord(rdram, kSpriteYAddress,
                          stepped(loadWord(rdram, kSpriteYAddress), held(0x0010), held(0x0040), kSpriteMaxY));
            }
            ctx->pc = reg(ctx, kRegS2);
            return;
    }
}

}  // namespace demo
