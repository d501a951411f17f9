#pragma once
// Fixture of the eFont handler tests: a guest with the small heap the game
// runs with, gp set, the GIF packets captured, and a synthetic font file.

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <utility>
#include <vector>

#include "runtime/guest_heap_block.h"
#include "stubs/efont.h"
#include "stubs/efont_state.h"
#include "tests/stubs/stub_test_support.h"

namespace vektest {

// A glyph of the synthetic font: the record fields the handlers read.
struct SyntheticGlyph {
    uint8_t code;
    int16_t u0, v0, u1, v1, x0, y0, x1, y1, advance;
};

struct SyntheticKerning {
    uint8_t previous, current;
    int8_t value;
};

// Three glyphs A, B, C, and one glyph with a code above 0x7F.
inline const SyntheticGlyph kFontGlyphs[] = {
    {'A', 0x10, 0x20, 0x90, 0xA0, 0, 0, 128, 160, 160},
    {'B', 0x100, 0x20, 0x180, 0xA0, 16, -16, 144, 144, 144},
    {'C', 0x200, 0x20, 0x280, 0xA0, 0, 0, 96, 160, 112},
    {0xE9, 0x300, 0x40, 0x380, 0xC0, 0, 0, 64, 64, 80},
};
inline const SyntheticKerning kFontKerning[] = {{'A', 'B', -16}, {'B', 'C', 8}, {'A', 0xE9, 32}};
// What the file leaves in the glyph table word that names a kerning block.
inline constexpr uint32_t kFileKerningWord = 0xDEADBEEF;

struct FontFileShape {
    int32_t width = 16;
    int32_t height = 16;
    uint32_t verticalOffsetWord = 2;  // bit 30: no kerning table
    uint32_t imageBytes = 128;        // 16 x 16 texels of 4 bits
};

inline void putWord(std::vector<uint8_t>& bytes, size_t at, uint32_t value) { std::memcpy(&bytes[at], &value, 4); }
inline void putHalf(std::vector<uint8_t>& bytes, size_t at, int16_t value) { std::memcpy(&bytes[at], &value, 2); }

// Header, texels (byte i holds i & 0xFF), glyph table, kerning table.
inline std::vector<uint8_t> buildFontFile(const FontFileShape& shape) {
    const bool kerned = (shape.verticalOffsetWord & (1u << 30)) == 0;
    const size_t glyphs = 16 + shape.imageBytes;
    const size_t kerning = glyphs + ps2_stubs::efont::kGlyphTableBytes;
    std::vector<uint8_t> file(kerning + (kerned ? ps2_stubs::efont::kKerningTableBytes : 0), 0);
    putWord(file, 0, static_cast<uint32_t>(shape.width));
    putWord(file, 4, static_cast<uint32_t>(shape.height));
    putWord(file, 8, shape.verticalOffsetWord);
    putWord(file, 12, shape.imageBytes);
    for (uint32_t i = 0; i < shape.imageBytes; ++i) file[16 + i] = static_cast<uint8_t>(i);
    for (const SyntheticGlyph& g : kFontGlyphs) {
        const size_t at = glyphs + 32 * size_t{g.code};
        const int16_t fields[] = {g.u0, g.v0, g.u1, g.v1, g.x0, g.y0, g.x1, g.y1};
        for (size_t i = 0; i < 8; ++i) putHalf(file, at + 2 * i, fields[i]);
        putHalf(file, at + 24, g.advance);
    }
    putWord(file, glyphs + ps2_stubs::efont::kKerningPointerOffset, kFileKerningWord);
    if (kerned) {
        for (const SyntheticKerning& k : kFontKerning) {
            file[kerning + (k.previous - 32u) * 224 + (k.current - 32u)] = static_cast<uint8_t>(k.value);
        }
    }
    return file;
}

class EFontTest : public StubTest {
protected:
    static constexpr uint32_t kGp = 0x180000;
    static constexpr uint32_t kFontFile = 0x200000;
    static constexpr uint32_t kClutBlock = 0x3000;
    static constexpr uint32_t kTextureBlock = 0x1000;
    static constexpr uint32_t kSpaceAdvance = 64;

    void SetUp() override {
        guest.runtime().setGuestHeapRange(0x10000, 0x80000);
        ctx().gpr[kRegGp].u64[0] = kGp;
        guest.runtime().memory.gifPacketSink = [this](const uint8_t* bytes, uint32_t size) {
            gifPackets.emplace_back(bytes, bytes + size);
        };
    }

    uint32_t stateWord(ps2_stubs::efont::StateWord word) { return guest.read32(kGp - static_cast<uint32_t>(word)); }
    uint32_t slotWord(uint32_t slot, uint32_t field) {
        return guest.read32(ps2_stubs::efont::slotRecordAddress(slot) + field);
    }

    void setScale(float horizontal, float vertical) {
        ctx().fpr[12] = std::bit_cast<uint32_t>(horizontal);
        ctx().fpr[13] = std::bit_cast<uint32_t>(vertical);
    }

    void putFont(const FontFileShape& shape = {}, uint32_t address = kFontFile) {
        const std::vector<uint8_t> file = buildFontFile(shape);
        put(address, file.data(), file.size());
    }
    // Init with a 640 x 448 screen, then the synthetic font into slot 0.
    void initWithFont(const FontFileShape& shape = {}) {
        call(ps2_stubs::sceeFontInit, kClutBlock, 640, 448, 0);
        putFont(shape);
        call(ps2_stubs::sceeFontLoadFont, kFontFile, 0, kSpaceAdvance, kTextureBlock);
        gifPackets.clear();
    }

    uint64_t freeHeapBytes() {
        uint64_t total = 0;
        for (const GuestHeapBlock& block : guest.runtime().heap.state().blocks) total += block.free ? block.size : 0;
        return total;
    }
    // Address and size of every allocated block, in address order.
    std::vector<std::pair<uint32_t, uint32_t>> allocatedBlocks() {
        std::vector<std::pair<uint32_t, uint32_t>> blocks;
        for (const GuestHeapBlock& block : guest.runtime().heap.state().blocks) {
            if (!block.free) blocks.emplace_back(block.address, block.size);
        }
        return blocks;
    }

    std::vector<std::vector<uint8_t>> gifPackets;
};

// Little-endian quadwords of a byte sequence, for comparing packets.
struct Qword {
    uint64_t low, high;
    bool operator==(const Qword&) const = default;
};

inline std::vector<Qword> toQwords(const uint8_t* bytes, size_t count) {
    std::vector<Qword> qwords(count);
    for (size_t i = 0; i < count; ++i) {
        std::memcpy(&qwords[i].low, bytes + 16 * i, 8);
        std::memcpy(&qwords[i].high, bytes + 16 * i + 8, 8);
    }
    return qwords;
}

inline void PrintTo(const Qword& q, std::ostream* os) {
    char text[48];
    std::snprintf(text, sizeof text, "{0x%016llx, 0x%llx}", static_cast<unsigned long long>(q.low),
                  static_cast<unsigned long long>(q.high));
    *os << text;
}

}  // namespace vektest
