#pragma once
// The colour word in which every texel, vertex colour, CLUT colour and pixel
// travels inside the GS renderer: R in bits 0-7, G 8-15, B 16-23, A 24-31.

#include <cstdint>

constexpr uint32_t gsColourWord(uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
    return (r & 0xFFu) | (g & 0xFFu) << 8 | (b & 0xFFu) << 16 | (a & 0xFFu) << 24;
}
constexpr uint32_t gsRed(uint32_t c) { return c & 0xFFu; }
constexpr uint32_t gsGreen(uint32_t c) { return (c >> 8) & 0xFFu; }
constexpr uint32_t gsBlue(uint32_t c) { return (c >> 16) & 0xFFu; }
constexpr uint32_t gsAlpha(uint32_t c) { return c >> 24; }

// The colour of a texture format or CLUT format that has none.
inline constexpr uint32_t kGSMissingTexel = 0xFFFF00FFu;

// A 16-bit pixel widened: each 5-bit field shifted left by 3 (low bits not
// replicated), A = 0x80 for a set bit 15.
constexpr uint32_t gsExpand16(uint32_t v) {
    return ((v & 31u) << 3) | (((v >> 5) & 31u) << 11) | (((v >> 10) & 31u) << 19) | ((v & 0x8000u) ? 0x80000000u : 0u);
}

// The colour word packed to 16 bits: the top five bits of R, G and B, and A's bit 7.
constexpr uint32_t gsPack16(uint32_t c) {
    return (gsRed(c) >> 3) | ((gsGreen(c) >> 3) << 5) | ((gsBlue(c) >> 3) << 10) | ((c >> 31) << 15);
}
