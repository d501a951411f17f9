// The generic UNPACK: every format through one rule, one component at a
// time. It is the reference the fast kinds are checked against.

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "vif/unpack.h"

namespace {

// Indexed with vn in the low two bits and vl above them. Entries 12 to 14 are the undefined
// formats, sized as if their elements had 16 bits, which agrees with decodeVifUnpack.
constexpr uint32_t kFormatBytes[16] = {4, 8, 12, 16, 2, 4, 6, 8, 1, 2, 3, 4, 2, 4, 6, 2};

// The default case serves 8-bit elements only: runGeneric handles width 3 before it would get
// here.
uint32_t element(const uint8_t* vector, uint32_t index, uint32_t vl, bool zeroExtend) {
    switch (vl) {
        case 0: {
            uint32_t word;
            std::memcpy(&word, vector + index * 4, 4);
            return word;
        }
        case 1: {
            uint16_t half;
            std::memcpy(&half, vector + index * 2, 2);
            return zeroExtend ? half : static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(half)));
        }
        default: {
            const uint8_t byte = vector[index];
            return zeroExtend ? byte : static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(byte)));
        }
    }
}

}  // namespace

uint32_t VifUnpack::formatBytes(uint32_t index) { return kFormatBytes[index & 15]; }

// Indices 12 to 14 are the undefined formats, which only runGeneric takes.
bool VifUnpack::hasFastKind(uint32_t index) { return index < 12 || index == 15; }

// Visits num positions in order. Each one loads the quadword, decodes a vector over it if the
// position takes input, then picks every component by mask and mode and writes all 16 bytes back.
void VifUnpack::runGeneric(const uint8_t* input, uint8_t* vu1Data, uint32_t* row) const {
    const uint32_t vectorVn = vn & 3;
    const uint32_t width = vl & 3;
    const bool v45 = width == 3 && vectorVn == 3;
    const bool undefined = width == 3 && vectorVn != 3;
    const uint32_t cycleCl = std::max(cl, 1u);
    const uint32_t cycleWl = std::max(wl, 1u);
    const bool filling = cycleCl < cycleWl;
    // The vector is read through a local copy of at most the format's bytes,
    // so a short vectorBytes never reads past the vector it names.
    const uint32_t readBytes = std::min(vectorBytes, kFormatBytes[formatIndex() & 15]);

    uint32_t k = 0;
    for (uint32_t i = 0; i < num; ++i) {
        const uint32_t r = i % cycleWl;
        // With cl 4 and wl 2, position 3 is row 1 of cycle 1 and lands at offset 1 + 4 * 1 = 5. A
        // filling unpack writes consecutive quadwords instead.
        const uint32_t target =
            (address + (filling ? i : r + cycleCl * (i / cycleWl))) % kTargetQwords;
        uint8_t* quadword = vu1Data + target * 16;
        uint32_t current[4];
        std::memcpy(current, quadword, 16);
        // Components that the format does not write keep these memory values, and the adding modes
        // then add ROW to them.
        uint32_t value[4] = {current[0], current[1], current[2], current[3]};

        const bool inputPosition = k < inputCount && (!filling || r < cycleCl);
        if (inputPosition) {
            const uint8_t* source = input + static_cast<size_t>(k) * vectorBytes;
            ++k;
            if (undefined) {
                // Without mask or adding mode an undefined format copies its raw bytes and leaves
                // the rest of the quadword. Otherwise the vector is still consumed, but value
                // keeps the memory contents and goes through the rule below.
                if (mask == 0 && (mode == 0 || mode == 3)) {
                    std::memcpy(quadword, source, std::min(vectorBytes, 16u));
                    continue;
                }
            } else {
                // Starts at zero so that elements beyond a short vectorBytes decode as zero.
                uint8_t vector[16] = {};
                std::memcpy(vector, source, readBytes);
                if (v45) {
                    uint16_t h;
                    std::memcpy(&h, vector, 2);
                    value[0] = (h & 0x1Fu) << 3;
                    value[1] = ((h >> 5) & 0x1Fu) << 3;
                    value[2] = ((h >> 10) & 0x1Fu) << 3;
                    value[3] = static_cast<uint32_t>(h >> 15) << 7;
                } else if (vectorVn == 0) {
                    value[0] = value[1] = value[2] = value[3] = element(vector, 0, width, usn != 0);
                } else {
                    for (uint32_t c = 0; c <= vectorVn; ++c) value[c] = element(vector, c, width, usn != 0);
                }
            }
        }

        const uint32_t maskRow = std::min(r, 3u);
        uint32_t out[4];
        for (uint32_t c = 0; c < 4; ++c) {
            uint32_t m = mask ? (maskBits >> (maskRow * 8 + c * 2)) & 3 : 0;
            // Selector 0 means the decoded value, which a fill position does not have, so it takes
            // ROW.
            if (!inputPosition && m == 0) m = 1;
            switch (m) {
                case 1: out[c] = row[c]; break;
                case 2: out[c] = col[maskRow]; break;
                case 3: out[c] = current[c]; break;
                default:
                    out[c] = value[c];
                    // V4-5 ignores the adding modes, and its values never change ROW.
                    if (!v45 && mode == 1) {
                        out[c] += row[c];
                    } else if (!v45 && mode == 2) {
                        out[c] += row[c];
                        // Later vectors see this updated ROW, so positions must run in order.
                        row[c] = out[c];
                    }
                    break;
            }
        }
        std::memcpy(quadword, out, 16);
    }
}

// Packs the variant into one number: vn in bits 0-1, vl in 2-3, mask in 4, mode in 5-6, and the
// cycle relation above. V4-8 (vn 3, vl 2) with mask 1, mode 0 and equal cl and wl gives 3 + 8 + 16
// = 27.
uint32_t vifUnpackKindNumber(const VifUnpack& unpack) {
    const uint32_t relation = unpack.cl == unpack.wl ? 0 : (unpack.wl < unpack.cl ? 128 : 256);
    return unpack.vn | relation | (unpack.vl << 2) | (uint32_t{unpack.mask} << 4) | ((unpack.mode << 5) & 0x60);
}

// Returns the caller's own buffer, so the name lasts only as long as that buffer and the next call
// on it overwrites it.
const char* vifUnpackFormatName(uint32_t vn, uint32_t vl, char (&buffer)[16]) {
    static const char* const kWidths[4] = {"32", "16", "8", "5"};
    const char* width = kWidths[vl & 3];
    if (vn == 0) {
        std::snprintf(buffer, sizeof(buffer), "S-%s", width);
    } else {
        std::snprintf(buffer, sizeof(buffer), "V%u-%s", vn + 1, width);
    }
    return buffer;
}
