// fromSPR and toSPR: normal and interleave copies between RDRAM and the
// scratchpad, done at once inside the start.

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "dma/path.h"
#include "platform/env_switch.h"
#include "runtime/guest_memory.h"

namespace {

// Carries out a scratchpad copy synchronously when startDmaTransfer offers it a start. True means
// the bytes are moved, MADR, QWC and SADR hold their end values and the channel is finished; on
// false the caller goes on to its graphics channel handling. Mode 0 copies one contiguous run and
// mode 2 alternates copied blocks with gaps in RDRAM, both through one lambda that picks the
// direction.
constexpr uint32_t kFromSprChannel = 8;
constexpr uint32_t kToSprChannel = 9;
constexpr uint32_t kDmaSadr = 0x80;
constexpr uint32_t kDSqwc = 0x1000E030;
// Keeps an offset inside the 16 KB scratchpad and aligned to a 16-byte quadword.
constexpr uint32_t kScratchpadMask = 0x3FF0;
constexpr uint32_t kRdramAddressMask = 0x7FFFFFF0;

bool shadowFixOn() {
    static const bool on = platform::envOnUnlessZero("VEK_SHADOWFIX");
    return on;
}

}  // namespace

bool DmaPath::runScratchpadTransfer(uint32_t channelBase, uint32_t chcr) {
    const bool fromSpr = channelBase == io_reg::kDmaSprFrom;
    if (!fromSpr && channelBase != io_reg::kDmaSprTo) return false;
    if (memory.rdram == nullptr || memory.scratchpad == nullptr) return false;
    const uint32_t mode = (chcr >> 2) & 3;
    const uint32_t madr = memory.ioRegisters[channelBase + io_reg::kDmaMadr];
    const uint32_t qwc = memory.ioRegisters[channelBase + io_reg::kDmaQwc] & 0xFFFF;
    const uint32_t sadr = memory.ioRegisters[channelBase + kDmaSadr];
    const uint64_t rdramBytes = memory.rdramSize();

    // Only the direction that writes RDRAM reports its range through noteCodeWrite; lengths are in
    // bytes.
    const auto copyQuadwords = [&](uint32_t rdramOffset, uint32_t scratchOffset, uint32_t length) {
        if (fromSpr) {
            std::memcpy(memory.rdram + rdramOffset, memory.scratchpad + scratchOffset, length);
            memory.noteCodeWrite(rdramOffset, length);
        } else {
            std::memcpy(memory.scratchpad + scratchOffset, memory.rdram + rdramOffset, length);
        }
    };

    if (mode == 0) {
        // The largest count, 0xFFFF quadwords, gives 0xFFFF0 bytes, so the mask cuts nothing off.
        const uint32_t length = (qwc * 16) & 0xFFFF0;
        uint32_t offset;
        try {
            offset = memory.translateAddress(madr & kRdramAddressMask);
        } catch (const std::runtime_error&) {
            return false;
        }
        // Only the start was translated, so the whole run must fit from there; the 64-bit sum
        // cannot wrap. Refusing here leaves memory and registers untouched.
        if (offset >= rdramBytes || uint64_t{offset} + length > rdramBytes) return false;
        // The scratchpad side wraps at 16 KB, so the copy goes in pieces.
        uint32_t scratchOffset = sadr & kScratchpadMask;
        uint32_t done = 0;
        while (done < length) {
            // With scratchOffset 0x3FF0 and length 0x20, the first piece is 0x10 bytes and the
            // second starts again at offset 0.
            const uint32_t piece = std::min(length - done, GuestMemory::kScratchpadSize - scratchOffset);
            copyQuadwords(offset + done, scratchOffset, piece);
            done += piece;
            scratchOffset = (scratchOffset + piece) % GuestMemory::kScratchpadSize;
        }
        memory.ioRegisters[channelBase + io_reg::kDmaMadr] = (madr + length) & kRdramAddressMask;
        memory.ioRegisters[channelBase + io_reg::kDmaQwc] = 0;
        memory.ioRegisters[channelBase + kDmaSadr] = (sadr + length) & kScratchpadMask;
    } else if (mode == 2) {
        if (!shadowFixOn()) return false;
        // Looked up with find, since operator[] would insert an entry and hide that the register
        // was never written.
        const auto sqwcEntry = memory.ioRegisters.find(kDSqwc);
        const bool sqwcWritten = sqwcEntry != memory.ioRegisters.end();
        const uint32_t sqwcValue = sqwcWritten ? sqwcEntry->second : 0;
        uint32_t transferQwords = (sqwcValue >> 16) & 0xFF;
        // A zero block size would keep remaining from ever shrinking; falling back to qwc copies
        // everything as one block.
        if (!sqwcWritten || transferQwords == 0) transferQwords = qwc;
        const uint32_t skipQwords = sqwcValue & 0xFF;

        uint32_t rdramAddress = madr & kRdramAddressMask;
        uint32_t scratchAddress = sadr;
        uint32_t remaining = qwc;
        while (remaining > 0) {
            const uint32_t block = std::min(remaining, transferQwords);
            for (uint32_t k = 0; k < block; ++k) {
                uint32_t offset;
                try {
                    offset = memory.translateAddress(rdramAddress + k * 16);
                } catch (const std::runtime_error&) {
                    return false;
                }
                // Testing the size first keeps the subtraction from wrapping below zero.
                if (rdramBytes < 16 || offset > rdramBytes - 16) return false;
                copyQuadwords(offset, (scratchAddress + k * 16) & kScratchpadMask, 16);
            }
            // The gap is added after the last block too: qwc 5, blocks of 2 and a skip of 1
            // advance RDRAM by 3, 3 and 2 quadwords, but the scratchpad by 5.
            rdramAddress = (rdramAddress + (block + skipQwords) * 16) & kRdramAddressMask;
            scratchAddress += block * 16;
            remaining -= block;
        }
        memory.ioRegisters[channelBase + io_reg::kDmaMadr] = rdramAddress;
        memory.ioRegisters[channelBase + io_reg::kDmaQwc] = 0;
        memory.ioRegisters[channelBase + kDmaSadr] = scratchAddress & kScratchpadMask;
    } else {
        return false;
    }
    memory.finishDmaChannel(channelBase, fromSpr ? kFromSprChannel : kToSprChannel);
    return true;
}
