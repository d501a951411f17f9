/*
 * Hops from tag to tag by computing each packet's data size, until a packet crosses the end or
 * fewer than 16 bytes remain.
 */
#include "vif/gif_packet_remaining.h"

#include <cstring>

uint32_t gifPacketRemainingQwords(const uint8_t* bytes, size_t length) {
    size_t position = 0;
    while (position + 16 <= length) {
        uint64_t tag;
        std::memcpy(&tag, bytes + position, 8);
        const uint64_t flg = (tag >> 58) & 3;
        const uint64_t nregField = tag >> 60;
        const uint64_t nreg = nregField == 0 ? 16 : nregField;
        const uint64_t nloop = tag & 0x7FFF;
        uint64_t dataBytes;
        if (flg == 1) {
            // Registers take 8 bytes each, rounded up to a whole quadword: 3 registers give (24 +
            // 8) & ~15 = 32.
            dataBytes = (nloop * nreg * 8 + 8) & ~uint64_t{15};  // REGLIST
        } else if (flg >= 2) {
            dataBytes = nloop * 16;  // IMAGE
        } else {
            dataBytes = nloop * nreg * 16;  // PACKED
        }
        const uint64_t dataStart = position + 16;
        if (dataStart + dataBytes > length) {
            // With NLOOP 10 at position 0 and length 64: (16 + 160 - 64) / 16 = 7.
            return flg >= 2 ? static_cast<uint32_t>((dataStart + dataBytes - length) / 16) : 0;
        }
        position = static_cast<size_t>(dataStart + dataBytes);
    }
    return 0;
}
