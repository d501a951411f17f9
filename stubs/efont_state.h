#pragma once
// Where the eFont library keeps its state in guest memory: eight 32-bit words
// at fixed offsets below gp, a 36-byte record per font slot in the game's slot
// table, and per font a glyph-table block and an optional kerning block on the
// guest heap.

#include <cstdint>

#include "runtime/r5900_context.h"

namespace ps2_stubs::efont {

// The state words, by their distance below gp.
enum class StateWord : uint32_t {
    Mode = 0x7C98,  // the low 5 bits of its low byte shift every vertical size right
    ClutBlock = 0x7B64,
    ScreenWidth = 0x7B60,
    ScreenHeight = 0x7B5C,
    Font = 0x7B58,
    HorizontalScale = 0x7B54,  // float bits
    VerticalScale = 0x7B50,    // float bits
    Colour = 0x7B4C,
};

inline uint32_t stateWordAddress(const R5900Context* ctx, StateWord word) {
    return ctx->u32(kRegGp) - static_cast<uint32_t>(word);
}

inline uint32_t modeShift(uint32_t modeWord) { return modeWord & 0x1F; }

// Stores a state word by the guest address rule; a word without host memory
// is skipped.
void storeStateWord(uint8_t* rdram, const R5900Context* ctx, StateWord word, uint32_t value);
// Reads a state word from RDRAM directly (the text routines' access).
uint32_t loadStateWordDirect(const uint8_t* rdram, const R5900Context* ctx, StateWord word);

// The slot table and the fields of one slot record (byte offsets).
inline constexpr uint32_t kSlotTableAddress = 0x176148;
inline constexpr uint32_t kSlotRecordBytes = 36;
enum SlotField : uint32_t {
    kSlotGlyphTable = 0,   // guest address of the glyph-table block, 0 when none
    kSlotReserved = 4,     // always 0
    kSlotTextureBlock = 8, // TBP0
    kSlotTextureBufferWidth = 12,  // width / 64 (TBW)
    kSlotTextureWidthLog = 16,     // TW
    kSlotTextureHeightLog = 20,    // TH
    kSlotVerticalOffset = 24,      // pixels
    kSlotSpaceAdvance = 28,        // 1/16 pixel
    kSlotNoKerning = 32,           // 1 when the font has no kerning table
};

inline uint32_t slotRecordAddress(uint32_t slot) { return kSlotTableAddress + kSlotRecordBytes * slot; }

// The glyph table: 256 records of 32 bytes indexed by character code, then 16
// bytes, the first word of which names the kerning block of a kerned font.
inline constexpr uint32_t kGlyphRecordBytes = 32;
inline constexpr uint32_t kGlyphTableBytes = 8208;
inline constexpr uint32_t kKerningPointerOffset = 8192;
enum GlyphField : uint32_t {
    kGlyphU0 = 0, kGlyphV0 = 2, kGlyphU1 = 4, kGlyphV1 = 6,  // GS UV format
    kGlyphX0 = 8, kGlyphY0 = 10, kGlyphX1 = 12, kGlyphY1 = 14,  // 1/16 pixel at scale 1
    kGlyphAdvance = 24,
};

// The kerning table: signed bytes, entry [previous - 32][current - 32].
inline constexpr uint32_t kKerningSide = 224;
inline constexpr uint32_t kKerningTableBytes = kKerningSide * kKerningSide;  // 0xC400

// Heap alignments of the blocks.
inline constexpr uint32_t kFontBlockAlignment = 64;
inline constexpr uint32_t kPacketAlignment = 16;

// The FPU's float-to-word conversion: truncation, saturating at the 32-bit
// limits (a value beyond them, an infinity or a NaN takes the limit of its sign).
int32_t truncateToWord(float value);

}  // namespace ps2_stubs::efont
