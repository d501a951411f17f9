/*
 * Reads and writes single pixels of the GS storage formats in swizzled VRAM. Direct access goes
 * through reader or writer, which turn a format code into a function; that function computes an
 * address from base, width and coordinates, then loads or stores just the bits its format owns.
 * readTexelSwizzled makes the same reads from a cached page copy, so it gets the address from
 * texelAddress first and loads afterwards. Both paths must agree on address and bits for each
 * format. Writes leave the page cache alone, so cached reads can return older texels until its
 * owner invalidates it.
 */
#include "renderer/pixel_access.h"

#include <cstring>

namespace {

// memcpy avoids the alignment and aliasing rules that a cast pointer would have to meet. The value
// comes in host byte order, and taking byte 3 as bits 24-31, as the T8H and T4H functions do,
// matches it on a little-endian host.
inline uint32_t load32(const uint8_t* at) {
    uint32_t value;
    std::memcpy(&value, at, 4);
    return value;
}
inline void store32(uint8_t* at, uint32_t value) { std::memcpy(at, &value, 4); }
inline uint32_t load16(const uint8_t* at) {
    uint16_t value;
    std::memcpy(&value, at, 2);
    return value;
}
inline void store16(uint8_t* at, uint32_t value) {
    // Narrowing first makes the copy take the low 16 bits: 0x12345 is stored as 0x2345.
    const uint16_t half = static_cast<uint16_t>(value);
    std::memcpy(at, &half, 2);
}

// Replaces the bits of the word under mask.
inline void merge32(uint8_t* at, uint32_t value, uint32_t mask) {
    // With 0xAA112233 stored, value 0x55667788 and mask 0x00FFFFFF, the word becomes 0xAA667788.
    store32(at, (load32(at) & ~mask) | (value & mask));
}

inline uint32_t ct32(uint32_t bp, uint32_t bw, uint32_t x, uint32_t y) { return gsWordAddress(gsSwizzle.ct32, bp, bw, x, y); }
inline uint32_t z32(uint32_t bp, uint32_t bw, uint32_t x, uint32_t y) { return gsWordAddress(gsSwizzle.z32, bp, bw, x, y); }

// An even index takes the low four bits and an odd one the high four: byte 0xA7 gives 7 for index
// 0 and 0xA for index 1.
inline uint32_t nibbleOf(uint8_t byte, uint32_t index) { return (index & 1) ? byte >> 4 : byte & 0x0Fu; }

}  // namespace

namespace GSPixelAccess {

uint32_t readCT32(const uint8_t* v, uint32_t bp, uint32_t bw, uint32_t x, uint32_t y) { return load32(v + ct32(bp, bw, x, y)); }
uint32_t readCT24(const uint8_t* v, uint32_t bp, uint32_t bw, uint32_t x, uint32_t y) {
    // The top byte is cut off because PSMT8H, PSMT4HL and PSMT4HH texels can occupy it in the same
    // word.
    return load32(v + ct32(bp, bw, x, y)) & 0xFFFFFFu;
}
uint32_t readCT16(const uint8_t* v, uint32_t bp, uint32_t bw, uint32_t x, uint32_t y) {
    return load16(v + gsHalfAddress(gsSwizzle.ct16, bp, bw, x, y));
}
uint32_t readCT16S(const uint8_t* v, uint32_t bp, uint32_t bw, uint32_t x, uint32_t y) {
    return load16(v + gsHalfAddress(gsSwizzle.ct16s, bp, bw, x, y));
}
uint32_t readT8(const uint8_t* v, uint32_t bp, uint32_t bw, uint32_t x, uint32_t y) { return v[gsT8Address(bp, bw, x, y)]; }
uint32_t readT4(const uint8_t* v, uint32_t bp, uint32_t bw, uint32_t x, uint32_t y) {
    // The index counts 4-bit units, so half of it is the byte and its low bit picks the nibble:
    // index 7 is the high nibble of byte 3. The mask wraps the byte inside 4 MiB.
    const uint32_t index = gsT4NibbleIndex(bp, bw, x, y);
    return nibbleOf(v[(index >> 1) & 0x3FFFFFu], index);
}
uint32_t readT8H(const uint8_t* v, uint32_t bp, uint32_t bw, uint32_t x, uint32_t y) { return v[ct32(bp, bw, x, y) + 3]; }
uint32_t readT4HL(const uint8_t* v, uint32_t bp, uint32_t bw, uint32_t x, uint32_t y) { return v[ct32(bp, bw, x, y) + 3] & 0x0Fu; }
uint32_t readT4HH(const uint8_t* v, uint32_t bp, uint32_t bw, uint32_t x, uint32_t y) { return v[ct32(bp, bw, x, y) + 3] >> 4; }
uint32_t readZ32(const uint8_t* v, uint32_t bp, uint32_t bw, uint32_t x, uint32_t y) { return load32(v + z32(bp, bw, x, y)); }
uint32_t readZ24(const uint8_t* v, uint32_t bp, uint32_t bw, uint32_t x, uint32_t y) {
    return load32(v + z32(bp, bw, x, y)) & 0xFFFFFFu;
}
uint32_t readZ16(const uint8_t* v, uint32_t bp, uint32_t bw, uint32_t x, uint32_t y) {
    return load16(v + gsHalfAddress(gsSwizzle.z16, bp, bw, x, y));
}
uint32_t readZ16S(const uint8_t* v, uint32_t bp, uint32_t bw, uint32_t x, uint32_t y) {
    return load16(v + gsHalfAddress(gsSwizzle.z16s, bp, bw, x, y));
}
uint32_t readNone(const uint8_t*, uint32_t, uint32_t, uint32_t, uint32_t) { return 0; }

void writeCT32(uint8_t* v, uint32_t bp, uint32_t bw, uint32_t x, uint32_t y, uint32_t value) { store32(v + ct32(bp, bw, x, y), value); }
void writeCT24(uint8_t* v, uint32_t bp, uint32_t bw, uint32_t x, uint32_t y, uint32_t value) {
    // The stored top byte survives, so texels kept there by the H formats are not disturbed.
    merge32(v + ct32(bp, bw, x, y), value, 0x00FFFFFFu);
}
void writeCT16(uint8_t* v, uint32_t bp, uint32_t bw, uint32_t x, uint32_t y, uint32_t value) {
    store16(v + gsHalfAddress(gsSwizzle.ct16, bp, bw, x, y), value);
}
void writeCT16S(uint8_t* v, uint32_t bp, uint32_t bw, uint32_t x, uint32_t y, uint32_t value) {
    store16(v + gsHalfAddress(gsSwizzle.ct16s, bp, bw, x, y), value);
}
void writeT8(uint8_t* v, uint32_t bp, uint32_t bw, uint32_t x, uint32_t y, uint32_t value) {
    v[gsT8Address(bp, bw, x, y)] = static_cast<uint8_t>(value);
}
void writeT4(uint8_t* v, uint32_t bp, uint32_t bw, uint32_t x, uint32_t y, uint32_t value) {
    const uint32_t index = gsT4NibbleIndex(bp, bw, x, y);
    uint8_t& byte = v[(index >> 1) & 0x3FFFFFu];
    const uint32_t nibble = value & 0x0Fu;
    // Two pixels share the byte, so the other nibble is put back unchanged: writing 5 over 0x3C
    // gives 0x35 for an even index and 0x5C for an odd one.
    byte = static_cast<uint8_t>((index & 1) ? (byte & 0x0Fu) | (nibble << 4) : (byte & 0xF0u) | nibble);
}
void writeT8H(uint8_t* v, uint32_t bp, uint32_t bw, uint32_t x, uint32_t y, uint32_t value) {
    v[ct32(bp, bw, x, y) + 3] = static_cast<uint8_t>(value);
}
void writeT4HL(uint8_t* v, uint32_t bp, uint32_t bw, uint32_t x, uint32_t y, uint32_t value) {
    uint8_t& byte = v[ct32(bp, bw, x, y) + 3];
    // The high nibble belongs to PSMT4HH and is kept; writeT4HH keeps the low one in turn.
    byte = static_cast<uint8_t>((byte & 0xF0u) | (value & 0x0Fu));
}
void writeT4HH(uint8_t* v, uint32_t bp, uint32_t bw, uint32_t x, uint32_t y, uint32_t value) {
    uint8_t& byte = v[ct32(bp, bw, x, y) + 3];
    byte = static_cast<uint8_t>((byte & 0x0Fu) | ((value & 0x0Fu) << 4));
}
void writeZ32(uint8_t* v, uint32_t bp, uint32_t bw, uint32_t x, uint32_t y, uint32_t value) { store32(v + z32(bp, bw, x, y), value); }
void writeZ24(uint8_t* v, uint32_t bp, uint32_t bw, uint32_t x, uint32_t y, uint32_t value) {
    merge32(v + z32(bp, bw, x, y), value, 0x00FFFFFFu);
}
void writeZ16(uint8_t* v, uint32_t bp, uint32_t bw, uint32_t x, uint32_t y, uint32_t value) {
    store16(v + gsHalfAddress(gsSwizzle.z16, bp, bw, x, y), value);
}
void writeZ16S(uint8_t* v, uint32_t bp, uint32_t bw, uint32_t x, uint32_t y, uint32_t value) {
    store16(v + gsHalfAddress(gsSwizzle.z16s, bp, bw, x, y), value);
}
void writeNone(uint8_t*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {}

// The result is never null, so it can be called at once. The code is compared unmasked, unlike in
// readTexelSwizzled, so one above 63 gets readNone.
GSPixelRead reader(uint32_t psm) {
    switch (psm) {
        case kPSMCT32: return readCT32;
        case kPSMCT24: return readCT24;
        case kPSMCT16: return readCT16;
        case kPSMCT16S: return readCT16S;
        case kPSMT8: return readT8;
        case kPSMT4: return readT4;
        case kPSMT8H: return readT8H;
        case kPSMT4HL: return readT4HL;
        case kPSMT4HH: return readT4HH;
        case kPSMZ32: return readZ32;
        case kPSMZ24: return readZ24;
        case kPSMZ16: return readZ16;
        case kPSMZ16S: return readZ16S;
        default: return readNone;
    }
}

// Covers the same codes as reader; a format added to one needs its counterpart here, since a
// masked or blended pixel is read and written back through the pair.
GSPixelWrite writer(uint32_t psm) {
    switch (psm) {
        case kPSMCT32: return writeCT32;
        case kPSMCT24: return writeCT24;
        case kPSMCT16: return writeCT16;
        case kPSMCT16S: return writeCT16S;
        case kPSMT8: return writeT8;
        case kPSMT4: return writeT4;
        case kPSMT8H: return writeT8H;
        case kPSMT4HL: return writeT4HL;
        case kPSMT4HH: return writeT4HH;
        case kPSMZ32: return writeZ32;
        case kPSMZ24: return writeZ24;
        case kPSMZ16: return writeZ16;
        case kPSMZ16S: return writeZ16S;
        default: return writeNone;
    }
}

}  // namespace GSPixelAccess

namespace {

// Where a texel lives: its byte address and, for PSMT4, the nibble index.
struct TexelAddress {
    // False for a code without a format; the other two fields are then 0.
    bool valid;
    uint32_t byte;
    // The whole nibble index, of which nibbleOf uses only the low bit; 0 for the other formats.
    uint32_t nibble;
};

TexelAddress texelAddress(uint32_t psm, uint32_t bp, uint32_t bw, uint32_t x, uint32_t y) {
    switch (psm) {
        // These formats share the PSMCT32 word layout. The address is that of byte 0 of the word;
        // the caller picks byte 3 for the H formats.
        case kPSMCT32: case kPSMCT24: case kPSMT8H: case kPSMT4HL: case kPSMT4HH:
            return {true, ct32(bp, bw, x, y), 0};
        case kPSMZ32: case kPSMZ24: return {true, z32(bp, bw, x, y), 0};
        case kPSMCT16: return {true, gsHalfAddress(gsSwizzle.ct16, bp, bw, x, y), 0};
        case kPSMCT16S: return {true, gsHalfAddress(gsSwizzle.ct16s, bp, bw, x, y), 0};
        case kPSMZ16: return {true, gsHalfAddress(gsSwizzle.z16, bp, bw, x, y), 0};
        case kPSMZ16S: return {true, gsHalfAddress(gsSwizzle.z16s, bp, bw, x, y), 0};
        case kPSMT8: return {true, gsT8Address(bp, bw, x, y), 0};
        case kPSMT4: {
            const uint32_t index = gsT4NibbleIndex(bp, bw, x, y);
            return {true, (index >> 1) & 0x3FFFFFu, index};
        }
        default: return {false, 0, 0};
    }
}

}  // namespace

uint32_t readTexelSwizzled(GSTexturePageCache& cache, const uint8_t* vram, uint32_t psm, uint32_t bp, uint32_t bw,
                           uint32_t x, uint32_t y) {
    // Masked once, so that the address switch and the load switch below see the same code.
    psm &= 63;
    const TexelAddress address = texelAddress(psm, bp, bw, x, y);
    // Leaving before texelAt keeps an unknown code from replacing the cached page.
    if (!address.valid) return 0;
    // texelAt selects the page by the upper address bits and the low 13 bits are the offset in it:
    // 0x5008 lies at 0x1008 in the page based at 0x4000.
    const uint8_t* at = cache.texelAt(vram, address.byte) + (address.byte & 0x1FFFu);
    switch (psm) {
        case kPSMCT32: case kPSMZ32: return load32(at);
        case kPSMCT24: case kPSMZ24: return load32(at) & 0xFFFFFFu;
        case kPSMCT16: case kPSMCT16S: case kPSMZ16: case kPSMZ16S: return load16(at);
        case kPSMT8: return at[0];
        case kPSMT4: return nibbleOf(at[0], address.nibble);
        case kPSMT8H: return at[3];
        case kPSMT4HL: return at[3] & 0x0Fu;
        // Codes without a format have already returned, so just one is left here. A format added
        // to texelAddress needs its own case above, or it would be read as this one.
        default: return at[3] >> 4;  // PSMT4HH
    }
}
