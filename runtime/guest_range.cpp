#include "runtime/guest_range.h"

#include <atomic>
#include <cstring>

namespace guest_range {

namespace {

std::atomic<uint8_t*> gScratchpad{nullptr};

// A range [offset, offset + length) fits a region of regionSize bytes.
bool fits(uint32_t offset, size_t length, uint32_t regionSize) {
    return offset < regionSize && length <= static_cast<size_t>(regionSize - offset);
}

}  // namespace

void publishScratchpad(uint8_t* scratchpad) { gScratchpad.store(scratchpad, std::memory_order_release); }

uint8_t* publishedScratchpad() { return gScratchpad.load(std::memory_order_acquire); }

Location locateGuestAddress(uint8_t* rdram, uint8_t* scratchpad, uint32_t address) {
    Location where;
    if (isScratchpadAddress(address)) {
        where.region = Region::Scratchpad;
        where.offset = (address & 0x7FFFFFFFu) - kScratchpadBase;
        where.room = kScratchpadSize - where.offset;
        where.host = scratchpad ? scratchpad + where.offset : nullptr;
        return where;
    }
    // Above 0x1FFFFFFF with bit 30 set (the scratchpad apart) counts as RDRAM 0.
    const bool foldsToZero = address > 0x1FFFFFFFu && (address & 0x40000000u) != 0;
    where.region = Region::Rdram;
    where.offset = foldsToZero ? 0 : (address & (kRdramSize - 1));
    where.room = kRdramSize - where.offset;
    where.host = rdram ? rdram + where.offset : nullptr;
    return where;
}

Location locateGuestAddress(uint8_t* rdram, uint32_t address) {
    return locateGuestAddress(rdram, publishedScratchpad(), address);
}

uint8_t* guestRangeToHost(uint8_t* rdram, uint8_t* scratchpad, uint32_t address, size_t length) {
    const Location where = locateGuestAddress(rdram, scratchpad, address);
    if (!where.host || length > where.room) return nullptr;
    return where.host;
}

uint8_t* guestRangeToHost(uint8_t* rdram, uint32_t address, size_t length) {
    return guestRangeToHost(rdram, publishedScratchpad(), address, length);
}

uint8_t* guestStrictRangeToHost(uint8_t* rdram, uint8_t* scratchpad, uint32_t address,
                                size_t length, uint32_t alignment) {
    if (!rdram) return nullptr;
    if (alignment > 1 && address % alignment != 0) return nullptr;
    if (isScratchpadAddress(address)) {
        const uint32_t offset = (address & 0x7FFFFFFFu) - kScratchpadBase;
        if (!scratchpad || !fits(offset, length, kScratchpadSize)) return nullptr;
        return scratchpad + offset;
    }
    uint32_t physical;
    if (address < kRdramSize) {
        physical = address;
    } else if ((address >= 0x20000000u && address <= 0x3FFFFFFFu) ||
               (address >= 0x80000000u && address <= 0xBFFFFFFFu)) {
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

StringExtent guestStringExtent(uint8_t* rdram, uint32_t address, size_t maxBytes) {
    StringExtent extent;
    const Location where = locateGuestAddress(rdram, address);
    if (!where.host) return extent;
    extent.host = where.host;
    const size_t limit = maxBytes < where.room ? maxBytes : where.room;
    const void* zero = std::memchr(where.host, 0, limit);
    extent.terminated = zero != nullptr;
    extent.length = zero ? static_cast<size_t>(static_cast<const uint8_t*>(zero) - where.host) : limit;
    return extent;
}

}  // namespace guest_range
