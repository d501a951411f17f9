// sceeFontPrintfAt and sceeFontPrintfAt2: format the text with vsprintf into
// a text area below the caller's stack pointer, then build its packet with
// sceeFontGenerateString from a 2,304-byte frame that carries the stack
// arguments.

#include <cstdint>
#include <cstring>

#include "runtime/guest_range.h"
#include "runtime/r5900_context.h"
#include "stubs/efont.h"
#include "stubs/efont_guest_ram.h"
#include "stubs/efont_state.h"
#include "stubs/guest_printf.h"

namespace ps2_stubs {

namespace {

using namespace efont;

// Distances below the caller's sp.
constexpr uint32_t kFrameBytes = 2304;
constexpr uint32_t kTextArea = 2272;     // room for the 255 characters vsprintf writes
constexpr uint32_t kArgumentList = 8;    // the va_list handed to vsprintf
constexpr uint32_t kFirstResult = 224;   // the two result words GenerateString is given
constexpr uint32_t kSecondResult = 220;
// PrintfAt's variable arguments: 64 bytes from sp + 16, moved to the va_list.
constexpr uint32_t kStackArguments = 16;
constexpr uint32_t kStackArgumentBytes = 64;

struct TextPlacement {
    uint32_t format;
    uint32_t clipWidth;
    uint32_t clipHeight;
    uint8_t alignment;
};

void setArgument(R5900Context* ctx, int reg, uint32_t value) { ctx->setReg32(reg, static_cast<int32_t>(value)); }

// Formats, lays out the frame and calls sceeFontGenerateString with the
// caller's a0 to a2; sp is the caller's again afterwards and pc = ra.
void formatAndGenerate(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime, const TextPlacement& placement) {
    const GuestReg128 buffer = ctx->gpr[kRegA0];
    const GuestReg128 x = ctx->gpr[kRegA1];
    const GuestReg128 y = ctx->gpr[kRegA2];
    const GuestReg128 callerSp = ctx->gpr[kRegSp];
    const uint32_t sp = ctx->u32(kRegSp);
    const uint32_t text = sp - kTextArea;

    setArgument(ctx, kRegA0, text);
    setArgument(ctx, kRegA1, placement.format);
    setArgument(ctx, kRegA2, sp - kArgumentList);
    vsprintf(rdram, ctx, runtime);

    ctx->fpr[12] = loadStateWordDirect(rdram, ctx, StateWord::HorizontalScale);
    ctx->fpr[13] = loadStateWordDirect(rdram, ctx, StateWord::VerticalScale);

    const uint32_t frame = sp - kFrameBytes;
    ramWrite32(rdram, frame + 0, text);
    ramWrite32(rdram, frame + 8, sp - kFirstResult);
    ramWrite32(rdram, frame + 16, sp - kSecondResult);
    ramWrite32(rdram, frame + 24, 1);  // build the packet
    setArgument(ctx, kRegSp, frame);

    ctx->gpr[kRegA0] = buffer;
    ctx->gpr[kRegA1] = x;
    ctx->gpr[kRegA2] = y;
    setArgument(ctx, kRegA3, placement.clipWidth);
    setArgument(ctx, kRegT0, placement.clipHeight);
    setArgument(ctx, kRegT1, loadStateWordDirect(rdram, ctx, StateWord::Colour));
    setArgument(ctx, kRegT2, placement.alignment);
    setArgument(ctx, kRegT3, loadStateWordDirect(rdram, ctx, StateWord::Font));
    sceeFontGenerateString(rdram, ctx, runtime);

    ctx->gpr[kRegSp] = callerSp;
    ctx->pc = ctx->u32(kRegRa);
}

}  // namespace

void sceeFontPrintfAt(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    const uint32_t sp = ctx->u32(kRegSp);
    const uint8_t* from = guest_range::guestRangeToHost(rdram, sp + kStackArguments, kStackArgumentBytes);
    uint8_t* to = guest_range::guestRangeToHost(rdram, sp - kArgumentList, kStackArgumentBytes);
    if (from && to) std::memmove(to, from, kStackArgumentBytes);

    formatAndGenerate(rdram, ctx, runtime,
                      {ctx->u32(kRegA3), loadStateWordDirect(rdram, ctx, StateWord::ScreenWidth),
                       loadStateWordDirect(rdram, ctx, StateWord::ScreenHeight), 'L'});
}

void sceeFontPrintfAt2(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    ramWrite64(rdram, ctx->u32(kRegSp) - kArgumentList, ctx->u64(kRegT3));
    formatAndGenerate(rdram, ctx, runtime,
                      {ctx->u32(kRegT2), ctx->u32(kRegA3), ctx->u32(kRegT0), static_cast<uint8_t>(ctx->u32(kRegT1))});
}

}  // namespace ps2_stubs
