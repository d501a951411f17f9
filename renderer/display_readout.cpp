// The display read-out's inner loops. The fast read walks a row a page
// column (64 pixels) at a time: the page's byte address and the swizzle row
// are taken once per run, each pixel (each pair of 32-bit pixels) costs one
// table load and one masked VRAM load, and the conversion to RGBA is fixed per format. The fast blend
// works on four pixels at once in 16-bit lanes. The reference forms read each
// pixel through GSPixelAccess and blend each channel on its own.

#include "renderer/display_readout.h"

#include <smmintrin.h>

#include <algorithm>
#include <cstring>

#include "renderer/pixel_access.h"
#include "renderer/types.h"

namespace {

constexpr uint32_t kStride = GSDisplayImage::kStrideBytes;

inline uint32_t load32(const uint8_t* at) {
    uint32_t value;
    std::memcpy(&value, at, 4);
    return value;
}
inline uint32_t load16(const uint8_t* at) {
    uint16_t value;
    std::memcpy(&value, at, 2);
    return value;
}
inline void store32(uint8_t* at, uint32_t value) { std::memcpy(at, &value, 4); }

constexpr uint32_t widen5(uint32_t c) { return (c << 3) | (c >> 2); }

// The RGBA word of a 16-bit pixel v is low[v & 255] | high[v >> 8]: red lies
// in the low byte, blue and the alpha bit in the high one, and the widened
// green's bits from each byte fall apart ((g << 3) | (g >> 2) with g split
// 3 + 2 bits), so the two halves are or-ed.
struct Widen16 {
    uint32_t low[256];
    uint32_t high[256];
};
constexpr Widen16 widen16Table(uint32_t alphaClear, uint32_t alphaSet) {
    Widen16 t{};
    for (uint32_t b = 0; b < 256; ++b) {
        const uint32_t gLow = b >> 5, gHigh = b & 3;
        t.low[b] = widen5(b & 31) | ((gLow << 3) | (gLow >> 2)) << 8;
        t.high[b] = ((gHigh << 6) | (gHigh << 1)) << 8 | widen5((b >> 2) & 31) << 16 |
                    ((b & 0x80) ? alphaSet : alphaClear) << 24;
    }
    return t;
}
constexpr Widen16 kWiden16Alpha = widen16Table(0, 0x80);
constexpr Widen16 kWiden16Opaque = widen16Table(255, 255);

// Rows of a format whose page is 64 pixels wide and kPageRows high, with
// entries of kUnitBytes: page and swizzle row per run, one load per pixel.
template <uint32_t kPageRows, uint32_t kUnitBytes, typename Table, typename Convert>
void readRuns(const uint8_t* vram, const Table& table, uint32_t bp, uint32_t bw, uint32_t originX, uint32_t originY,
              uint32_t width, uint32_t height, uint8_t* pixels, Convert convert) {
    constexpr uint32_t kMask = 0x3FFFFFu & ~(kUnitBytes - 1);
    for (uint32_t y = 0; y < height; ++y) {
        const uint32_t gy = originY + y;
        const uint16_t* units = table[bp & 31][gy % kPageRows];
        const uint32_t pageRow = (bp >> 5) + (gy / kPageRows) * bw;
        uint8_t* out = pixels + size_t(y) * kStride;
        for (uint32_t x = 0; x < width;) {
            const uint32_t gx = originX + x;
            const uint32_t run = std::min(64 - (gx & 63), width - x);
            const uint32_t base = (pageRow + (gx >> 6)) * kGSPageBytes;
            const uint16_t* column = units + (gx & 63);
            uint8_t* to = out + size_t(x) * 4;
            const auto at = [&](uint32_t i) { return vram + ((base + column[i] * kUnitBytes) & kMask); };
            uint32_t i = 0;
            if constexpr (kUnitBytes == 4) {
                // Pixels 2k and 2k + 1 of a block row are adjacent words.
                if (gx & 1) {
                    store32(to, convert(load32(at(0))));
                    i = 1;
                }
                for (; i + 2 <= run; i += 2) {
                    uint64_t pair;
                    std::memcpy(&pair, at(i), 8);
                    const uint64_t rgba = convert(uint32_t(pair)) | uint64_t(convert(uint32_t(pair >> 32))) << 32;
                    std::memcpy(to + i * 4, &rgba, 8);
                }
                if (i < run) store32(to + i * 4, convert(load32(at(i))));
            } else {
                for (; i < run; ++i) store32(to + i * 4, convert(load16(at(i))));
            }
            x += run;
        }
    }
}

}  // namespace

namespace GSDisplayReadout {

bool readRows(const uint8_t* vram, uint32_t fbp, uint32_t fbw, uint32_t psm, uint32_t originX, uint32_t originY,
              uint32_t width, uint32_t height, bool keepAlpha, uint8_t* pixels) {
    const uint32_t bp = fbp * 32, bw = fbw ? fbw : 10;
    const auto words = [&](auto convert) {
        readRuns<32, 4>(vram, gsSwizzle.ct32, bp, bw, originX, originY, width, height, pixels, convert);
    };
    const auto halves = [&](const auto& table) {
        if (keepAlpha)
            readRuns<64, 2>(vram, table, bp, bw, originX, originY, width, height, pixels,
                            [](uint32_t v) { return kWiden16Alpha.low[v & 255] | kWiden16Alpha.high[v >> 8]; });
        else
            readRuns<64, 2>(vram, table, bp, bw, originX, originY, width, height, pixels,
                            [](uint32_t v) { return kWiden16Opaque.low[v & 255] | kWiden16Opaque.high[v >> 8]; });
    };
    switch (psm) {
        case kPSMCT32:
            if (keepAlpha)
                words([](uint32_t v) { return v; });
            else
                words([](uint32_t v) { return v | 0xFF000000u; });
            return true;
        case kPSMCT24: words([](uint32_t v) { return v | 0xFF000000u; }); return true;
        case kPSMCT16: halves(gsSwizzle.ct16); return true;
        case kPSMCT16S: halves(gsSwizzle.ct16s); return true;
        default: return false;
    }
}

bool readRowsReference(const uint8_t* vram, uint32_t fbp, uint32_t fbw, uint32_t psm, uint32_t originX,
                       uint32_t originY, uint32_t width, uint32_t height, bool keepAlpha, uint8_t* pixels) {
    const uint32_t bp = fbp * 32, bw = fbw ? fbw : 10;
    const GSPixelRead read = GSPixelAccess::reader(psm);
    const bool wide = psm == kPSMCT32 || psm == kPSMCT24;
    if (!wide && psm != kPSMCT16 && psm != kPSMCT16S) return false;
    for (uint32_t y = 0; y < height; ++y) {
        uint8_t* row = pixels + size_t(y) * kStride;
        for (uint32_t x = 0; x < width; ++x) {
            const uint32_t v = read(vram, bp, bw, originX + x, originY + y);
            uint8_t* out = row + x * 4;
            if (wide) {
                out[0] = uint8_t(v);
                out[1] = uint8_t(v >> 8);
                out[2] = uint8_t(v >> 16);
                out[3] = (psm == kPSMCT32 && keepAlpha) ? uint8_t(v >> 24) : 255;
            } else {
                const auto expand = [](uint32_t c) { return uint8_t((c << 3) | (c >> 2)); };
                out[0] = expand(v & 31);
                out[1] = expand((v >> 5) & 31);
                out[2] = expand((v >> 10) & 31);
                out[3] = keepAlpha ? ((v & 0x8000) ? 0x80 : 0) : 255;
            }
        }
    }
    return true;
}

// Per lane: d = c - p lies in -255..255 and f in 0..255, so f * |d| fits an
// unsigned 16-bit lane; (n + 1 + (n >> 8)) >> 8 is n / 255 for every such n,
// and the sign of d put back gives the quotient truncated toward zero. The
// sum lies between p and c, so the pack never clamps.
void blendRow(uint8_t* row, const uint8_t* circuit1, uint32_t width, bool fixedAlpha, uint32_t alp) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i one = _mm_set1_epi16(1);
    const __m128i full = _mm_set1_epi16(255);
    const __m128i fixed = _mm_set1_epi16(short(alp & 255));
    const __m128i alphaBytes = _mm_set1_epi32(int(0xFF000000u));
    const auto half = [&](__m128i c, __m128i p) {
        __m128i f = fixed;
        if (!fixedAlpha) {
            const __m128i a = _mm_shufflehi_epi16(_mm_shufflelo_epi16(c, 0xFF), 0xFF);
            f = _mm_min_epi16(_mm_add_epi16(a, a), full);
        }
        const __m128i d = _mm_sub_epi16(c, p);
        const __m128i n = _mm_mullo_epi16(_mm_abs_epi16(d), f);
        const __m128i q = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(n, one), _mm_srli_epi16(n, 8)), 8);
        return _mm_add_epi16(p, _mm_sign_epi16(q, d));
    };
    const auto four = [&](uint8_t* to, const uint8_t* from) {
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
        const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(to));
        const __m128i lo = half(_mm_unpacklo_epi8(c, zero), _mm_unpacklo_epi8(p, zero));
        const __m128i hi = half(_mm_unpackhi_epi8(c, zero), _mm_unpackhi_epi8(p, zero));
        const __m128i blended = _mm_blendv_epi8(_mm_packus_epi16(lo, hi), p, alphaBytes);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to), blended);
    };
    uint32_t x = 0;
    for (; x + 4 <= width; x += 4) four(row + size_t(x) * 4, circuit1 + size_t(x) * 4);
    if (x < width) {
        // The last one to three pixels through a copy of four.
        alignas(16) uint8_t to[16] = {}, from[16] = {};
        const size_t bytes = size_t(width - x) * 4;
        std::memcpy(to, row + size_t(x) * 4, bytes);
        std::memcpy(from, circuit1 + size_t(x) * 4, bytes);
        four(to, from);
        std::memcpy(row + size_t(x) * 4, to, bytes);
    }
}

void blendRowReference(uint8_t* row, const uint8_t* circuit1, uint32_t width, bool fixedAlpha, uint32_t alp) {
    for (uint32_t x = 0; x < width; ++x) {
        const uint8_t* c1 = circuit1 + size_t(x) * 4;
        uint8_t* p = row + size_t(x) * 4;
        const int f = fixedAlpha ? int(alp) : (c1[3] >= 0x80 ? 255 : 2 * c1[3]);
        for (int k = 0; k < 3; ++k) {
            const int value = p[k] + f * (c1[k] - p[k]) / 255;
            p[k] = uint8_t(std::clamp(value, 0, 255));
        }
    }
}

}  // namespace GSDisplayReadout
