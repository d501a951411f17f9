/*
 * Maps a guest address and length to a host pointer under the strict rule, and holds the published
 * scratchpad pointer that the shorter overload reads on each call.
 */
#include "runtime/guest_range.h"

#include <atomic>
#include <cstring>

namespace guest_range {

namespace {

// A range [offset, offset + length) fits a region of regionSize bytes.
bool fits(uint32_t offset, size_t length, uint32_t regionSize) {
    // Testing the offset first keeps the subtraction from wrapping, and no sum of offset and
    // length is formed that could overflow. At offset 0x3FF0 of the scratchpad, 16 bytes fit and
    // 17 do not.
    return offset < regionSize && length <= static_cast<size_t>(regionSize - offset);
}

}  // namespace

std::atomic<uint8_t*> gPublishedScratchpad{nullptr};

uint8_t* guestStrictRangeToHost(uint8_t* rdram, uint8_t* scratchpad, uint32_t address,
                                size_t length, uint32_t alignment) {
    if (!rdram) return nullptr;
    if (alignment > 1 && address % alignment != 0) return nullptr;
    if (isScratchpadAddress(address)) {
        // Clearing bit 31 brings both scratchpad ranges together: 0xF0000010 and 0x70000010 both
        // give offset 0x10.
        const uint32_t offset = (address & 0x7FFFFFFFu) - kScratchpadBase;
        if (!scratchpad || !fits(offset, length, kScratchpadSize)) return nullptr;
        return scratchpad + offset;
    }
    uint32_t physical;
    if (address < kRdramSize) {
        physical = address;
    } else if ((address >= 0x20000000u && address <= 0x3FFFFFFFu) ||
               (address >= 0x80000000u && address <= 0xBFFFFFFFu)) {
        // The mask keeps 29 bits and does not fold into 32 MB, so 0x22000000 becomes 0x02000000,
        // which the fit test below refuses.
        physical = address & 0x1FFFFFFFu;
    } else {
        return nullptr;
    }
    if (!fits(physical, length, kRdramSize)) return nullptr;
    return rdram + physical;
}

uint8_t* guestStrictRangeToHost(uint8_t* rdram, uint32_t address, size_t length, uint32_t alignment) {
    return guestStrictRangeToHost(rdram, publishedScratchpad(), address, length, alignment);
}

}  // namespace guest_range
