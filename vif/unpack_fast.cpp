// The thirteen fast UNPACK kinds: one template with the format's decoding
// fixed at compile time. An input position without mask and without an
// adding mode stores the decoded components straight in (V4-32 copies the
// 16 bytes whole); every other position goes through the same per-component
// rule as the generic way, so both ways leave the same memory and ROW.

#include <algorithm>
#include <cstring>

#include "vif/unpack.h"

namespace {

// Reads through memcpy because packed vectors need not be aligned. Narrow elements widen to 32
// bits by sign unless ZeroExtend is set: byte 0x80 becomes 0xFFFFFF80, or 0x80 with it.
template <uint32_t Vl, bool ZeroExtend>
inline uint32_t elementAt(const uint8_t* vector, uint32_t index) {
    if constexpr (Vl == 0) {
        uint32_t word;
        std::memcpy(&word, vector + index * 4, 4);
        return word;
    } else if constexpr (Vl == 1) {
        uint16_t half;
        std::memcpy(&half, vector + index * 2, 2);
        if constexpr (ZeroExtend) return half;
        return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(half)));
    } else {
        const uint8_t byte = vector[index];
        if constexpr (ZeroExtend) return byte;
        return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(byte)));
    }
}

// Decoding of one format: how many leading components it writes and how.
template <uint32_t Vn, uint32_t Vl, bool ZeroExtend>
struct Format {
    static constexpr bool kV45 = Vl == 3;
    // S formats spread one element over all four components and V4-5 has four fields, so both
    // write 4; V2 writes 2 and V3 writes 3.
    static constexpr uint32_t kWritten = (kV45 || Vn == 0) ? 4 : Vn + 1;
    static constexpr uint32_t kBytes = kV45 ? 2 : (Vn + 1) * (Vl == 0 ? 4 : Vl == 1 ? 2 : 1);

    // Fills only the first kWritten entries. A caller that uses all four must load the others
    // first, as storeRuled does with the quadword's present contents.
    static inline void decode(const uint8_t* vector, uint32_t (&value)[4]) {
        if constexpr (kV45) {
            uint16_t h;
            std::memcpy(&h, vector, 2);
            // Each 5-bit field moves to the top of a byte, so 0x1F becomes 0xF8; the single top
            // bit becomes 0x80 or 0.
            value[0] = (h & 0x1Fu) << 3;
            value[1] = ((h >> 5) & 0x1Fu) << 3;
            value[2] = ((h >> 10) & 0x1Fu) << 3;
            value[3] = static_cast<uint32_t>(h >> 15) << 7;
        } else if constexpr (Vn == 0) {
            value[0] = value[1] = value[2] = value[3] = elementAt<Vl, ZeroExtend>(vector, 0);
        } else {
            for (uint32_t c = 0; c <= Vn; ++c) value[c] = elementAt<Vl, ZeroExtend>(vector, c);
        }
    }

    // A position without mask or adding mode: the written components only.
    static inline void storePlain(const uint8_t* vector, uint8_t* quadword) {
        if constexpr (Vn == 3 && Vl == 0) {
            std::memcpy(quadword, vector, 16);
        } else {
            uint32_t value[4];
            decode(vector, value);
            // Copies only the written components: V3 stores 12 bytes, and the fourth component in
            // memory stays as it was.
            std::memcpy(quadword, value, kWritten * 4);
        }
    }
};

// Stores one quadword by the full rule of mask, mode and fill. A null vector marks a fill
// position, which has no input. In mode 2 it also changes row, so the order in which positions are
// processed matters.
template <typename F>
inline void storeRuled(const VifUnpack& u, const uint8_t* vector, uint8_t* quadword, uint32_t r, uint32_t* row) {
    uint32_t current[4];
    std::memcpy(current, quadword, 16);
    if (u.mask == 0) {
        // Without a mask every component takes ROW at a fill position, and
        // the decoded value (plus ROW in the adding modes) at an input one.
        if (vector == nullptr) {
            std::memcpy(quadword, row, 16);
            return;
        }
        // Decodes over the present contents, so a component the format lacks keeps its memory
        // value, and the adding modes below add ROW to that value too.
        F::decode(vector, current);
        if constexpr (!F::kV45) {
            if (u.mode == 1) {
                for (uint32_t c = 0; c < 4; ++c) current[c] += row[c];
            } else if (u.mode == 2) {
                // The sum goes back into ROW, which makes a running total: with ROW 10, inputs 5
                // and 7 store 15 and then 22.
                for (uint32_t c = 0; c < 4; ++c) row[c] = current[c] += row[c];
            }
        }
        std::memcpy(quadword, current, 16);
        return;
    }
    uint32_t value[4] = {current[0], current[1], current[2], current[3]};
    if (vector != nullptr) F::decode(vector, value);
    // The mask has rows for four cycle positions; the fourth serves every later one, for the mask
    // bits and COL alike.
    const uint32_t maskRow = std::min(r, 3u);
    uint32_t out[4];
    for (uint32_t c = 0; c < 4; ++c) {
        // Two bits per component, eight per row: r 1 and c 2 read bits 12 and 13.
        uint32_t m = u.mask ? (u.maskBits >> (maskRow * 8 + c * 2)) & 3 : 0;
        // A fill position has no decoded value to store, so selector 0 falls back to ROW there.
        if (vector == nullptr && m == 0) m = 1;
        switch (m) {
            case 1: out[c] = row[c]; break;
            case 2: out[c] = u.col[maskRow]; break;
            case 3: out[c] = current[c]; break;
            default:
                out[c] = value[c];
                if constexpr (!F::kV45) {
                    if (u.mode == 1) {
                        out[c] += row[c];
                    } else if (u.mode == 2) {
                        out[c] += row[c];
                        // Only unmasked components reach this line, so a component the mask
                        // redirects leaves its ROW entry alone.
                        row[c] = out[c];
                    }
                }
                break;
        }
    }
    std::memcpy(quadword, out, 16);
}

// Walks num target quadwords for one format. k counts the vectors consumed, r is the row within
// the current cycle, and every target wraps within the addressable quadwords.
template <typename F>
void unpackKind(const VifUnpack& u, const uint8_t* input, uint8_t* vu1Data, uint32_t* row) {
    const uint32_t cl = std::max(u.cl, 1u);
    const uint32_t wl = std::max(u.wl, 1u);
    const bool filling = cl < wl;
    // Mode 3 adds nothing, so it counts as plain along with mode 0.
    const bool plain = u.mask == 0 && u.mode != 1 && u.mode != 2;
    constexpr uint32_t kLast = VifUnpack::kTargetQwords - 1;

    // The common case: consecutive targets, every position taking input.
    if (plain && cl == wl && u.inputCount >= u.num) {
        for (uint32_t i = 0; i < u.num; ++i) {
            // With cl equal to wl, cycles follow each other without gaps and each position takes
            // the vector of the same index, so neither r nor k is needed.
            F::storePlain(input + static_cast<size_t>(i) * F::kBytes, vu1Data + ((u.address + i) & kLast) * 16);
        }
        return;
    }

    uint32_t k = 0;
    uint32_t r = 0;
    uint32_t cycleBase = u.address;  // target of row 0 of the current cycle
    for (uint32_t i = 0; i < u.num; ++i) {
        // When cl is larger than wl, rows are skipped: cl 4 and wl 2 write offsets 0, 1, 4, 5, 8.
        // When filling, targets are consecutive and cycleBase is not used.
        const uint32_t target = (filling ? u.address + i : cycleBase + r) & kLast;
        uint8_t* quadword = vu1Data + target * 16;
        // A position also turns into a fill once inputCount vectors are used up, so input past
        // that count is not read.
        const bool inputPosition = k < u.inputCount && (!filling || r < cl);
        if (inputPosition) {
            const uint8_t* vector = input + static_cast<size_t>(k) * F::kBytes;
            // Advances only on input positions; fill rows leave the next vector for the following
            // cycle.
            ++k;
            if (plain) {
                F::storePlain(vector, quadword);
            } else {
                storeRuled<F>(u, vector, quadword, r, row);
            }
        } else {
            // Fills take this path even when plain is true, because they store ROW rather than
            // input.
            storeRuled<F>(u, nullptr, quadword, r, row);
        }
        if (++r == wl) {
            r = 0;
            cycleBase += cl;
        }
    }
}

// Turns the run-time usn flag into a template argument once, outside the loop. Only the 16-bit and
// 8-bit formats come here; 32-bit elements need no widening and V4-5 fields are unsigned.
template <uint32_t Vn, uint32_t Vl>
void unpackSigned(const VifUnpack& u, const uint8_t* input, uint8_t* vu1Data, uint32_t* row) {
    if (u.usn) {
        unpackKind<Format<Vn, Vl, true>>(u, input, vu1Data, row);
    } else {
        unpackKind<Format<Vn, Vl, false>>(u, input, vu1Data, row);
    }
}

}  // namespace

// clang-format off
void VifUnpack::unpackS32(const uint8_t* in, uint8_t* vu, uint32_t* row) const { unpackKind<Format<0, 0, false>>(*this, in, vu, row); }
void VifUnpack::unpackV2_32(const uint8_t* in, uint8_t* vu, uint32_t* row) const { unpackKind<Format<1, 0, false>>(*this, in, vu, row); }
void VifUnpack::unpackV3_32(const uint8_t* in, uint8_t* vu, uint32_t* row) const { unpackKind<Format<2, 0, false>>(*this, in, vu, row); }
void VifUnpack::unpackV4_32(const uint8_t* in, uint8_t* vu, uint32_t* row) const { unpackKind<Format<3, 0, false>>(*this, in, vu, row); }
void VifUnpack::unpackS16(const uint8_t* in, uint8_t* vu, uint32_t* row) const { unpackSigned<0, 1>(*this, in, vu, row); }
void VifUnpack::unpackV2_16(const uint8_t* in, uint8_t* vu, uint32_t* row) const { unpackSigned<1, 1>(*this, in, vu, row); }
void VifUnpack::unpackV3_16(const uint8_t* in, uint8_t* vu, uint32_t* row) const { unpackSigned<2, 1>(*this, in, vu, row); }
void VifUnpack::unpackV4_16(const uint8_t* in, uint8_t* vu, uint32_t* row) const { unpackSigned<3, 1>(*this, in, vu, row); }
void VifUnpack::unpackS8(const uint8_t* in, uint8_t* vu, uint32_t* row) const { unpackSigned<0, 2>(*this, in, vu, row); }
void VifUnpack::unpackV2_8(const uint8_t* in, uint8_t* vu, uint32_t* row) const { unpackSigned<1, 2>(*this, in, vu, row); }
void VifUnpack::unpackV3_8(const uint8_t* in, uint8_t* vu, uint32_t* row) const { unpackSigned<2, 2>(*this, in, vu, row); }
void VifUnpack::unpackV4_8(const uint8_t* in, uint8_t* vu, uint32_t* row) const { unpackSigned<3, 2>(*this, in, vu, row); }
void VifUnpack::unpackV4_5(const uint8_t* in, uint8_t* vu, uint32_t* row) const { unpackKind<Format<3, 3, false>>(*this, in, vu, row); }
// clang-format on

bool VifUnpack::runFast(const uint8_t* input, uint8_t* vu1Data, uint32_t* row) const {
    // A false return comes before any write, so memory and ROW are untouched and the caller can
    // still run the generic way. Out-of-range vn or vl is refused here, while runGeneric masks it
    // to two bits.
    if (vn > 3 || vl > 3) return false;
    const uint32_t index = formatIndex();
    // The fast kinds step through input by their fixed kBytes, so a differing vectorBytes would
    // misplace every vector after the first. This test also keeps the null entries of the table
    // from being called.
    if (!hasFastKind(index) || vectorBytes != formatBytes(index)) return false;
    using Kind = void (VifUnpack::*)(const uint8_t*, uint8_t*, uint32_t*) const;
    // vn is the low two bits of the index and vl the next two: V3-16, with vn 2 and vl 1, is entry
    // 6.
    static constexpr Kind kKinds[16] = {
        &VifUnpack::unpackS32,  &VifUnpack::unpackV2_32, &VifUnpack::unpackV3_32, &VifUnpack::unpackV4_32,
        &VifUnpack::unpackS16,  &VifUnpack::unpackV2_16, &VifUnpack::unpackV3_16, &VifUnpack::unpackV4_16,
        &VifUnpack::unpackS8,   &VifUnpack::unpackV2_8,  &VifUnpack::unpackV3_8,  &VifUnpack::unpackV4_8,
        nullptr,                nullptr,                 nullptr,                 &VifUnpack::unpackV4_5,
    };
    (this->*kKinds[index])(input, vu1Data, row);
    return true;
}
