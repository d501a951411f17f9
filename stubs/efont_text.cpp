// sceeFontGenerateString: the GS packet of one line of text, built in the
// caller's buffer. Layout, in quadwords: a 10-quadword header (scissor,
// drawing state, texture, colour), the REGLIST tag, two quadwords per glyph
// (UV, XYZ2 of the sprite's two corners), a 2-quadword trailer that restores
// the full scissor. Positions are GS 12.4 values.

#include <algorithm>
#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "runtime/guest_range.h"
#include "runtime/r5900_context.h"
#include "stubs/efont.h"
#include "stubs/efont_gif.h"
#include "stubs/efont_guest_ram.h"
#include "stubs/efont_state.h"

namespace ps2_stubs {

namespace {

using namespace efont;

constexpr uint32_t kGlyphTagOffset = 160;   // after the 10 header quadwords
constexpr uint32_t kGlyphAreaOffset = 176;  // after the glyph tag
constexpr uint32_t kGlyphPacketBytes = 32;
// 10 header quadwords, 1 glyph tag and 2 trailer quadwords; the returned size is built on this
// sum.
constexpr uint32_t kFixedQwords = 13;       // header, glyph tag, trailer
constexpr uint8_t kFirstGlyphByte = 0x21;   // bytes below are spacing only

constexpr uint32_t kXOrigin = 0x6C00;  // 1728 pixels
constexpr uint32_t kYOrigin = 0x7000;  // 1792 pixels
constexpr int32_t kBaselineRaise = 96;  // 6 pixels added to the vertical offset

constexpr uint64_t kTestState = 0x20000;
constexpr uint64_t kAlphaState = 0x44;
constexpr uint64_t kTex1State = 0x160;
constexpr uint64_t kSpritePrim = 0x156;  // sprite, textured, blended, UV coordinates
constexpr uint64_t kTex0Fixed = 0x2000000401400000;  // PSMT4, TCC, CLD 1
constexpr uint64_t kFullScissor = 0x01FF0000027F0000;  // x 0-639, y 0-511
// The loop count in the low bits is left 0 here, and the glyph count is ORed in once the text has
// been walked.
constexpr uint64_t kGlyphTagFixed = kTagRegList | tagRegisterCount(4);
// REGLIST packs two 64-bit registers into a quadword, so one pass over these four takes 32 bytes,
// one glyph's share of the packet. The writes at offsets 0, 8, 16 and 24 follow this order.
constexpr uint64_t kGlyphRegisters = kGsUv | kGsXyz2 << 4 | kGsUv << 8 | kGsXyz2 << 12;

// The stack arguments, at sp + 0 and sp + 24.
constexpr uint32_t kStackText = 0;
constexpr uint32_t kStackBuildFlag = 24;

struct FontSlot {
    uint32_t glyphTable;
    uint32_t textureBlock;
    uint32_t bufferWidth;
    uint32_t widthLog;
    uint32_t heightLog;
    int32_t verticalOffset;
    int32_t spaceAdvance;
    uint32_t kerningTable;  // 0 when the font has none
};

struct GlyphRecord {
    int16_t u0, v0, u1, v1, x0, y0, x1, y1, advance;
};

// One glyph's sprite as it goes into the packet.
struct PlacedGlyph {
    // Counts spacing bytes too, so justification can widen the gaps at spaces although these add
    // no sprite.
    uint32_t byteIndex;  // index of its byte in the text
    uint32_t uv0, uv1;
    uint16_t x0, y0, x1, y1;
};

FontSlot readSlot(const uint8_t* rdram, uint32_t slot) {
    const uint32_t record = slotRecordAddress(slot);
    auto field = [&](uint32_t offset) { return ramRead32(rdram, record + offset); };
    FontSlot font{field(kSlotGlyphTable),
                  field(kSlotTextureBlock),
                  field(kSlotTextureBufferWidth),
                  field(kSlotTextureWidthLog),
                  field(kSlotTextureHeightLog),
                  static_cast<int32_t>(field(kSlotVerticalOffset)),
                  static_cast<int32_t>(field(kSlotSpaceAdvance)),
                  0};
    // The kerning pointer sits behind the 256 glyph records, in the glyph-table block itself, so
    // it is read only after the glyph table's address is known and only when the slot says the
    // font is kerned.
    if (field(kSlotNoKerning) == 0) font.kerningTable = ramRead32(rdram, font.glyphTable + kKerningPointerOffset);
    return font;
}

// Records are indexed by the raw character code: 'A' (65) is at offset 2080. Each field is joined
// from two little-endian bytes and cast to a signed 16-bit value, so negative offsets keep their
// sign.
GlyphRecord readGlyph(const uint8_t* rdram, uint32_t glyphTable, uint8_t code) {
    uint8_t bytes[kGlyphRecordBytes];
    ramRead(rdram, glyphTable + kGlyphRecordBytes * code, bytes, sizeof bytes);
    auto field = [&](uint32_t offset) { return static_cast<int16_t>(bytes[offset] | bytes[offset + 1] << 8); };
    return {field(kGlyphU0), field(kGlyphV0), field(kGlyphU1), field(kGlyphV1), field(kGlyphX0),
            field(kGlyphY0), field(kGlyphX1), field(kGlyphY1), field(kGlyphAdvance)};
}

// Both codes must be at least 32, or the unsigned subtraction wraps; the caller passes only bytes
// from 0x21 up. 'A' (65) before 'V' (86) reads entry 33 * 224 + 54 = 7446, and code 255 gives
// index 223, the last of a row.
int8_t readKerning(const uint8_t* rdram, uint32_t kerningTable, uint8_t previous, uint8_t current) {
    int8_t value;
    ramRead(rdram, kerningTable + (previous - 32u) * kKerningSide + (current - 32u), &value, 1);
    return value;
}

// Truncates toward zero, so -3 at scale 0.5 gives -1, not -2.
int32_t scaled(int32_t value, float scale) { return truncateToWord(static_cast<float>(value) * scale); }

// 32-bit register arithmetic, wrapping like the guest's.
int32_t wrapAdd(int32_t a, int32_t b) {
    // Added as unsigned values because signed overflow is undefined in C++.
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
int32_t wrapSub(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
int32_t wrapMul(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}

// u takes the low half and v the high half: u = 8, v = 16 gives 0x00100008. The product fits
// int32_t for every 16-bit v, -32768 landing exactly on the minimum.
uint32_t uvWord(int16_t u, int16_t v) { return static_cast<uint32_t>(int32_t{u} | int32_t{v} * 65536); }
// x is in bits 0 to 15, y in bits 16 to 31, and the constant puts z = 1 in the high word.
uint64_t xyzWord(uint16_t x, uint16_t y) { return x | uint64_t{y} << 16 | 1ull << 32; }

// The scissor of the clip rectangle, kept inside the screen; the four limits
// go into their fields as they are.
uint64_t clipScissor(int32_t x, int32_t y, int32_t clipWidth, int32_t clipHeight, int32_t screenWidth,
                     int32_t screenHeight) {
    // Limits are inclusive, hence the screen size less 1. With a 640-pixel screen, x = -10 and
    // clip width 100 give 0 to 90, while x = 600 gives 600 to 639.
    const int32_t left = x > 0 ? x : 0;
    const int32_t right = std::min(wrapAdd(x, clipWidth), wrapSub(screenWidth, 1));
    const int32_t top = y > 0 ? y : 0;
    const int32_t bottom = std::min(wrapAdd(y, clipHeight), wrapSub(screenHeight, 1));
    auto field = [](int32_t value, int shift) { return static_cast<uint64_t>(int64_t{value}) << shift; };
    return field(left, 0) | field(right, 16) | field(top, 32) | field(bottom, 48);
}

std::vector<uint8_t> headerQuadwords(uint64_t scissor, const FontSlot& font, uint32_t clutBlock, uint32_t colour) {
    // The fields are ORed in unmasked, so each slot value must fit its field: 14 bits for the
    // texture block, 6 for the buffer width, 4 for each size logarithm and 14 for the CLUT block.
    // A larger value would spill into its neighbour.
    const uint64_t tex0 = font.textureBlock | uint64_t{font.bufferWidth} << 14 | uint64_t{font.widthLog} << 26 |
                          uint64_t{font.heightLog} << 30 | uint64_t{clutBlock} << 37 | kTex0Fixed;
    std::vector<uint8_t> header;
    // Each tag's count must match the register quadwords after it. The three tags with 5, 1 and 1
    // registers make the 10 quadwords that kGlyphTagOffset relies on.
    appendQuadword(header, packedAddressDataTag(5, false));
    appendQuadword(header, addressData(kGsScissor, scissor));
    appendQuadword(header, addressData(kGsTest, kTestState));
    appendQuadword(header, addressData(kGsAlpha, kAlphaState));
    appendQuadword(header, addressData(kGsTex1, kTex1State));
    appendQuadword(header, addressData(kGsPrim, kSpritePrim));
    appendQuadword(header, packedAddressDataTag(1, false));
    appendQuadword(header, addressData(kGsTex0, tex0));
    appendQuadword(header, packedAddressDataTag(1, false));
    appendQuadword(header, addressData(kGsRgbaq, colour));
    return header;
}

std::string readText(uint8_t* rdram, uint32_t address) {
    const guest_range::StringExtent text = guest_range::guestStringExtent(rdram, address);
    // Text without host memory counts as empty, so the caller still gets a complete packet, with a
    // glyph count of 0.
    if (text.host == nullptr) return {};
    return std::string(reinterpret_cast<const char*>(text.host), text.length);
}

// Moves the glyphs along the line: C centres, R right-aligns and J spreads
// the text over the clip width; anything else leaves it left-aligned.
void alignGlyphs(std::vector<PlacedGlyph>& glyphs, uint8_t alignment, int32_t slack, size_t textLength) {
    int32_t shift = 0;
    int32_t step = 0;
    switch (alignment) {
        // Slack is in 1/16 pixel and negative when the text is wider than the clip width; the
        // glyphs then move left, so centred text overhangs on both sides.
        case 'C': shift = slack >> 1; break;
        case 'R': shift = slack; break;
        case 'J':
            // A single byte has no gap to widen, and the division below would be by 0.
            if (textLength < 2) return;
            // Slack 96 over the 4 bytes of "AB C" gives a step of 32, so C, at index 3, moves by
            // 96. The remainder of the division stays unused at the right.
            step = slack / static_cast<int32_t>(textLength - 1);
            break;
        default: return;
    }
    for (PlacedGlyph& glyph : glyphs) {
        const int32_t spread = wrapMul(static_cast<int32_t>(glyph.byteIndex), step);
        const uint16_t delta = static_cast<uint16_t>(wrapAdd(shift, spread));
        glyph.x0 = static_cast<uint16_t>(glyph.x0 + delta);
        glyph.x1 = static_cast<uint16_t>(glyph.x1 + delta);
    }
}

void finish(R5900Context* ctx, int32_t qwords) {
    ctx->setV0Signed(qwords);
    ctx->pc = ctx->u32(kRegRa);
}

}  // namespace

// Works in three passes: the header goes out first, the text is then walked to place each glyph
// from a left-aligned pen, and the sprites are written after alignment, which needs the width of
// the whole line. The glyph tag comes after the sprites although it lies before them in the
// packet.
void sceeFontGenerateString(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
    const uint32_t packet = ctx->u32(kRegA0);
    const uint32_t sp = ctx->u32(kRegSp);
    // With no buffer or a build flag of 0 nothing is written, and the size returned is 0
    // quadwords.
    if (packet == 0 || ramRead32(rdram, sp + kStackBuildFlag) == 0) return finish(ctx, 0);

    const int32_t x = ctx->s32(kRegA1);
    const int32_t y = ctx->s32(kRegA2);
    const int32_t clipWidth = ctx->s32(kRegA3);
    const float horizontalScale = std::bit_cast<float>(ctx->fpr[12]);
    const float verticalScale = std::bit_cast<float>(ctx->fpr[13]);
    const uint32_t shift = modeShift(loadStateWordDirect(rdram, ctx, StateWord::Mode));
    const FontSlot font = readSlot(rdram, ctx->u32(kRegT3));

    const uint64_t scissor =
        clipScissor(x, y, clipWidth, ctx->s32(kRegT0),
                    static_cast<int32_t>(loadStateWordDirect(rdram, ctx, StateWord::ScreenWidth)),
                    static_cast<int32_t>(loadStateWordDirect(rdram, ctx, StateWord::ScreenHeight)));
    const std::vector<uint8_t> header = headerQuadwords(
        scissor, font, loadStateWordDirect(rdram, ctx, StateWord::ClutBlock), ctx->u32(kRegT1));
    ramWrite(rdram, packet, header.data(), header.size());

    const std::string text = readText(rdram, ramRead32(rdram, sp + kStackText));
    // Pixels become 1/16 pixels before the origin is added: x = 100 gives 1600 + 27648 = 29248.
    const uint16_t xOrigin = static_cast<uint16_t>(wrapMul(x, 16) + kXOrigin);
    // The mode shift halves the scaled offset once per step but leaves y alone. A vertical offset
    // of 10 at scale 1 gives 160 + 96 = 256, and a shift of 1 makes that 128, or 8 pixels.
    const int32_t raisedOffset = scaled(wrapAdd(wrapMul(font.verticalOffset, 16), kBaselineRaise), verticalScale);
    const uint16_t yBase = static_cast<uint16_t>(wrapAdd(raisedOffset >> shift, wrapMul(y, 16)) + kYOrigin);
    auto glyphX = [&](int32_t pen, int16_t offset) {
        return static_cast<uint16_t>(wrapAdd(xOrigin, wrapAdd(pen, scaled(offset, horizontalScale))));
    };
    auto glyphY = [&](int16_t offset) {
        return static_cast<uint16_t>(wrapAdd(yBase, scaled(offset, verticalScale) >> shift));
    };

    std::vector<PlacedGlyph> glyphs;
    int32_t pen = 0;
    for (size_t index = 0; index < text.size(); ++index) {
        const uint8_t code = static_cast<uint8_t>(text[index]);
        const bool isGlyph = code >= kFirstGlyphByte;
        const bool afterGlyph = index > 0 && static_cast<uint8_t>(text[index - 1]) >= kFirstGlyphByte;
        // Only two adjacent glyph bytes are kerned; a space between them breaks the pair. The pen
        // moves before the glyph is placed, so this glyph and the rest of the line shift together.
        if (isGlyph && afterGlyph && font.kerningTable != 0) {
            const uint8_t previous = static_cast<uint8_t>(text[index - 1]);
            pen = wrapAdd(pen, scaled(readKerning(rdram, font.kerningTable, previous, code), horizontalScale));
        }
        // Any byte below 0x21 takes the space advance, a newline included, so the text stays on
        // one line.
        int32_t advance = font.spaceAdvance;
        if (isGlyph) {
            const GlyphRecord glyph = readGlyph(rdram, font.glyphTable, code);
            glyphs.push_back({static_cast<uint32_t>(index), uvWord(glyph.u0, glyph.v0), uvWord(glyph.u1, glyph.v1),
                              glyphX(pen, glyph.x0), glyphY(glyph.y0), glyphX(pen, glyph.x1), glyphY(glyph.y1)});
            advance = glyph.advance;
        }
        // Each advance is truncated on its own: three glyphs of advance 9 at scale 0.5 move the
        // pen by 12, not 13.
        pen = wrapAdd(pen, scaled(advance, horizontalScale));
    }
    // The pen now holds the line's full width, trailing spaces included. Clip width 200 is 3200
    // units, so a pen of 2400 leaves a slack of 800.
    alignGlyphs(glyphs, static_cast<uint8_t>(ctx->u32(kRegT2)), wrapSub(wrapMul(clipWidth, 16), pen), text.size());

    // Only the low word of each UV register is written; its high word keeps
    // whatever the buffer held.
    uint32_t at = packet + kGlyphAreaOffset;
    for (const PlacedGlyph& glyph : glyphs) {
        ramWrite32(rdram, at, glyph.uv0);
        ramWrite64(rdram, at + 8, xyzWord(glyph.x0, glyph.y0));
        ramWrite32(rdram, at + 16, glyph.uv1);
        ramWrite64(rdram, at + 24, xyzWord(glyph.x1, glyph.y1));
        at += kGlyphPacketBytes;
    }
    const uint32_t count = static_cast<uint32_t>(glyphs.size());
    ramWrite64(rdram, packet + kGlyphTagOffset, count | kGlyphTagFixed);
    ramWrite64(rdram, packet + kGlyphTagOffset + 8, kGlyphRegisters);

    std::vector<uint8_t> trailer;
    // The trailer follows the last sprite directly. With 3 glyphs it starts at byte 176 + 96 = 272
    // and ends at 304, which matches the 13 + 6 = 19 quadwords returned.
    appendQuadword(trailer, packedAddressDataTag(1, true));
    appendQuadword(trailer, addressData(kGsScissor, kFullScissor));
    ramWrite(rdram, at, trailer.data(), trailer.size());
    finish(ctx, static_cast<int32_t>(kFixedQwords + 2 * count));
}

}  // namespace ps2_stubs
