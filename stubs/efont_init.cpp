// sceeFontInit with its CLUT upload, and the four Set routines.

#include <cstdint>
#include <vector>

#include "runtime/ps2_runtime.h"
#include "runtime/r5900_context.h"
#include "stubs/efont.h"
#include "stubs/efont_gif.h"
#include "stubs/efont_state.h"

namespace ps2_stubs {

namespace {

using namespace efont;

constexpr uint32_t kInitialColour = 0x7F7F7F7F;
constexpr uint32_t kFloatOne = 0x3F800000;
constexpr uint32_t kClutEntries = 16;
// The largest value the 14-bit destination block field of BITBLTBUF can hold, which is also what
// the 0x3FFF mask in clutUploadPacket keeps.
constexpr uint32_t kLargestClutBlock = 0x3FFF;

// Entry 0 is clear; entry i has grey 0x80 and alpha floor(i * 128 / 15).
std::vector<uint8_t> alphaRampClut() {
    std::vector<uint8_t> clut(kClutEntries * 4, 0);
    for (uint32_t i = 1; i < kClutEntries; ++i) {
        clut[i * 4 + 0] = 0x80;
        clut[i * 4 + 1] = 0x80;
        clut[i * 4 + 2] = 0x80;
        // The integer division gives 8 for entry 1, 68 for entry 8 and 128 for entry 15, and the
        // GS treats alpha 128 as fully opaque.
        clut[i * 4 + 3] = static_cast<uint8_t>(i * 128 / 15);
    }
    return clut;
}

// 10 quadwords: the transfer setup to a 16 x 1 PSMCT32 rectangle at the
// CLUT block, then the 64 bytes of the CLUT as image data.
std::vector<uint8_t> clutUploadPacket(uint32_t clutBlock) {
    std::vector<uint8_t> packet;
    appendQuadword(packet, packedAddressDataTag(4, true));
    // The destination block goes in from bit 32 and the buffer width, 1 unit of 64 pixels, from
    // bit 48. The format field stays 0, which is PSMCT32.
    appendQuadword(packet, addressData(kGsBitbltbuf, uint64_t{clutBlock & 0x3FFF} << 32 | 1ull << 48));
    appendQuadword(packet, addressData(kGsTrxpos, 0));
    appendQuadword(packet, addressData(kGsTrxreg, 16 | 1ull << 32));
    // Direction 0 is host to GS memory. Writing TRXDIR starts the transfer, so it has to follow
    // the three registers that describe it.
    appendQuadword(packet, addressData(kGsTrxdir, 0));
    // 4 quadwords are 64 bytes, 16 entries of 4 bytes; this count has to change together with
    // kClutEntries.
    appendQuadword(packet, imageTag(4));
    const std::vector<uint8_t> clut = alphaRampClut();
    packet.insert(packet.end(), clut.begin(), clut.end());
    return packet;
}

}  // namespace

void sceeFontInit(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    const uint32_t clutBlock = ctx->u32(kRegA0);
    storeStateWord(rdram, ctx, StateWord::Mode, ctx->u32(kRegA3));
    storeStateWord(rdram, ctx, StateWord::ClutBlock, clutBlock);
    storeStateWord(rdram, ctx, StateWord::ScreenWidth, ctx->u32(kRegA1));
    storeStateWord(rdram, ctx, StateWord::ScreenHeight, ctx->u32(kRegA2));
    storeStateWord(rdram, ctx, StateWord::Colour, kInitialColour);
    storeStateWord(rdram, ctx, StateWord::VerticalScale, kFloatOne);
    storeStateWord(rdram, ctx, StateWord::HorizontalScale, kFloatOne);
    storeStateWord(rdram, ctx, StateWord::Font, 0);

    // The test ignores the top 8 bits of the block number. Block 0x4000 is refused here, where the
    // packet's mask alone would turn it into block 0.
    if (clutBlock != 0 && (clutBlock & 0xFFFFFF) <= kLargestClutBlock) {
        // The CLUT is in GS memory when this returns.
        uploadThroughGif(*runtime, clutUploadPacket(clutBlock), true);
    }
    // Returned whether or not the upload ran: block 0x3000 gives 0x3004.
    ctx->setV0Signed(static_cast<int32_t>(clutBlock + 4));
}

void sceeFontSetColour(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
    storeStateWord(rdram, ctx, StateWord::Colour, ctx->u32(kRegA0));
}

// sceeFontGenerateString reads the mode word itself, so a change also reaches its direct callers.
// Colour, font and scale reach it as arguments, which the printf routines load from the state
// words.
void sceeFontSetMode(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
    storeStateWord(rdram, ctx, StateWord::Mode, ctx->u32(kRegA0));
    ctx->setV0(0);
}

void sceeFontSetFont(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
    storeStateWord(rdram, ctx, StateWord::Font, ctx->u32(kRegA0));
}

void sceeFontSetScale(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
    storeStateWord(rdram, ctx, StateWord::HorizontalScale, ctx->fpr[12]);
    storeStateWord(rdram, ctx, StateWord::VerticalScale, ctx->fpr[13]);
}

}  // namespace ps2_stubs
