#pragma once
// One 128-bit GIF tag as the GS reads it: NLOOP bits 0-14, EOP 15, PRE 46,
// PRIM 47-57, FLG 58-59, NREG 60-63 and the sixteen 4-bit register
// descriptors in bits 64-127, lowest first.

#include <cstdint>
#include <cstring>

enum GifTagFormat : uint8_t {
    kGifPacked = 0,
    kGifReglist = 1,
    kGifImage = 2,
    kGifImageAlt = 3,  // FLG 3 transfers image data like FLG 2
};

struct GifTag {
    static constexpr uint32_t kBytes = 16;

    uint32_t nloop = 0;
    uint8_t eop = 0;
    uint8_t pre = 0;
    uint16_t prim = 0;  // 11 bits
    uint8_t flg = 0;
    uint8_t nreg = 16;  // the register count: an NREG field of 0 counts as 16
    uint64_t regs = 0;

    // Decodes the 16 bytes at bytes (little-endian).
    static GifTag read(const uint8_t* bytes) {
        uint64_t low = 0;
        uint64_t high = 0;
        std::memcpy(&low, bytes, sizeof(low));
        std::memcpy(&high, bytes + 8, sizeof(high));
        GifTag tag;
        tag.nloop = uint32_t(low & 0x7FFF);
        tag.eop = uint8_t((low >> 15) & 1);
        tag.pre = uint8_t((low >> 46) & 1);
        tag.prim = uint16_t((low >> 47) & 0x7FF);
        tag.flg = uint8_t((low >> 58) & 3);
        const uint8_t nreg = uint8_t(low >> 60);
        tag.nreg = nreg == 0 ? 16 : nreg;
        tag.regs = high;
        return tag;
    }

    // The register descriptor of word index within one loop.
    uint8_t descriptor(uint32_t index) const { return uint8_t((regs >> (4 * (index & 15))) & 0xF); }
    bool isImage() const { return flg >= kGifImage; }
    // Data words (PACKED: 16 bytes each, REGLIST: 8 bytes each) that the tag announces.
    uint64_t wordCount() const { return uint64_t(nloop) * nreg; }
};

// The little-endian 64-bit word at bytes.
inline uint64_t loadGifWord(const uint8_t* bytes) {
    uint64_t value = 0;
    std::memcpy(&value, bytes, sizeof(value));
    return value;
}
