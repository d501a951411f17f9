#pragma once
// One texel of a format with a drawer of its own, as a colour word: the
// address through the sampler's swizzle row, the read through its page cache
// or straight from the texture memory, and the expansion by format (TEXA for
// the 24- and 16-bit colours, the CLUT colour table for the indexed formats).
// u and v are already wrapped (0-1023); addresses wrap at 4 MiB.

#include <cstdint>
#include <cstring>

#include "renderer/band_state.h"
#include "renderer/memory_layout.h"

namespace gs_detail {

// The page of a layout in texels: W = 1 << kWidthShift, H = 1 << kHeightShift.
template <uint32_t kPsm>
struct TexelLayout {
    static constexpr bool kCT16 = kPsm == kPSMCT16;
    static constexpr bool kT8 = kPsm == kPSMT8;
    static constexpr bool kT4 = kPsm == kPSMT4;
    static constexpr bool kTopByte = kPsm == kPSMT8H || kPsm == kPSMT4HL || kPsm == kPSMT4HH;
    static constexpr uint32_t kWidthShift = kT8 || kT4 ? 7 : 6;
    static constexpr uint32_t kHeightShift = kT4 ? 7 : kT8 || kCT16 ? 6 : 5;
};

// The part of a texel's address that depends on v alone: the first page of
// v's row of pages and v's row of the swizzle table. A column-table family
// works it out once per row for V.low and V.high; loadTexelColor once per load.
struct TexelRow {
    uint32_t page = 0;                 // basePage + (v / H) x pagesPerRow
    const uint16_t* swizzle = nullptr;  // the swizzle row's entries for v mod H
};

template <uint32_t kPsm>
inline TexelRow texelRowFor(const GSTexelSampler& sampler, uint32_t v) {
    using L = TexelLayout<kPsm>;
    constexpr uint32_t kHeightMask = (1u << L::kHeightShift) - 1;
    return {sampler.firstPage + (v >> L::kHeightShift) * sampler.pageStride,
            sampler.swizzle + ((v & kHeightMask) << L::kWidthShift)};
}

// The texel's byte address, not yet reduced to 4 MiB; for PSMT4 the nibble
// index (twice the byte address plus the nibble).
template <uint32_t kPsm>
inline uint32_t texelAddressInRow(const TexelRow& row, uint32_t u) {
    using L = TexelLayout<kPsm>;
    constexpr uint32_t kWidthMask = (1u << L::kWidthShift) - 1;
    const uint32_t page = row.page + (u >> L::kWidthShift);
    const uint32_t entry = row.swizzle[u & kWidthMask];
    if constexpr (L::kT4) return page * (kGSPageBytes * 2) + entry;
    if constexpr (L::kT8) return page * kGSPageBytes + entry;
    if constexpr (L::kCT16) return page * kGSPageBytes + entry * 2;
    return page * kGSPageBytes + entry * 4;
}

template <uint32_t kPsm>
inline uint32_t texelAddress(const GSTexelSampler& sampler, uint32_t u, uint32_t v) {
    return texelAddressInRow<kPsm>(texelRowFor<kPsm>(sampler, v), u);
}

inline uint32_t texaColour24(uint32_t rgb, uint16_t ta0Aem) {
    const uint32_t alpha = (ta0Aem >> 8) != 0 && rgb == 0 ? 0 : uint32_t(ta0Aem & 0xFF);
    return rgb | alpha << 24;
}

inline uint32_t texaColour16(uint32_t t, uint16_t ta0Aem, uint8_t ta1) {
    const uint32_t rgb = (t & 0x1Fu) << 3 | ((t >> 5) & 0x1Fu) << 11 | ((t >> 10) & 0x1Fu) << 19;
    uint32_t alpha;
    if (t & 0x8000u) {
        alpha = ta1;
    } else {
        alpha = (ta0Aem >> 8) != 0 && (t & 0x7FFFu) == 0 ? 0 : uint32_t(ta0Aem & 0xFF);
    }
    return rgb | alpha << 24;
}

// The texel in column u of a row worked out by texelRowFor.
template <uint32_t kPsm>
inline uint32_t loadTexelColorInRow(const GSTexelSampler& sampler, const TexelRow& row, uint32_t u) {
    using L = TexelLayout<kPsm>;
    const uint32_t address = texelAddressInRow<kPsm>(row, u);
    const uint32_t byteAddress = L::kT4 ? address >> 1 : address;
    const uint8_t* base;
    uint32_t offsetMask;
    if (sampler.pageCache != nullptr) {
        base = sampler.pageCache->texelAt(sampler.textureSource, byteAddress);
        offsetMask = 0x1FFFu;
    } else {
        base = sampler.textureSource;
        offsetMask = 0x3FFFFFu;
    }
    if constexpr (L::kT4) {
        const uint8_t pair = base[byteAddress & offsetMask];
        return sampler.clutTable[(address & 1) ? pair >> 4 : pair & 0x0Fu];
    } else if constexpr (L::kT8) {
        return sampler.clutTable[base[byteAddress & offsetMask]];
    } else if constexpr (L::kCT16) {
        uint16_t t;
        std::memcpy(&t, base + (byteAddress & offsetMask & ~1u), 2);
        return texaColour16(t, sampler.ta0Aem, sampler.ta1);
    } else if constexpr (L::kTopByte) {
        const uint8_t top = base[(byteAddress & offsetMask & ~3u) + 3];
        if constexpr (kPsm == kPSMT8H) return sampler.clutTable[top];
        if constexpr (kPsm == kPSMT4HL) return sampler.clutTable[top & 0x0Fu];
        return sampler.clutTable[top >> 4];
    } else {
        uint32_t word;
        std::memcpy(&word, base + (byteAddress & offsetMask & ~3u), 4);
        if constexpr (kPsm == kPSMCT24) return texaColour24(word & 0xFFFFFFu, sampler.ta0Aem);
        return word;
    }
}

template <uint32_t kPsm>
inline uint32_t loadTexelColor(const GSTexelSampler& sampler, uint32_t u, uint32_t v) {
    return loadTexelColorInRow<kPsm>(sampler, texelRowFor<kPsm>(sampler, v), u);
}

}  // namespace gs_detail
