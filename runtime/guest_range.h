#pragma once
// The one check every host copy to or from guest memory goes through: a guest
// pointer with a length is mapped to host memory only when the whole extent
// lies inside the one region (RDRAM or the scratchpad) in which it starts.
//
// Two decodings exist:
//  - the handler rule (locateGuestAddress / guestRangeToHost): every address
//    that is not the scratchpad folds into the 32 MB of RDRAM, so only a
//    missing host block or a range running past its region's end is refused;
//  - the strict rule (guestStrictRangeToHost) for fixed-size records: only
//    RDRAM below 32 MB, its mirrors 0x20000000-0x3FFFFFFF and
//    0x80000000-0xBFFFFFFF (KSEG0/KSEG1), and the scratchpad are accepted.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace guest_range {

inline constexpr uint32_t kRdramSize = 0x2000000;       // 32 MB
inline constexpr uint32_t kScratchpadBase = 0x70000000;
inline constexpr uint32_t kScratchpadSize = 0x4000;     // 16 KB

enum class Region : uint8_t { Rdram, Scratchpad };

// Where one guest address lands under the handler rule.
struct Location {
    Region region = Region::Rdram;
    uint32_t offset = 0;      // offset inside the region
    uint32_t room = 0;        // bytes from offset to the end of the region (never 0)
    uint8_t* host = nullptr;  // host byte, or null when the region has no host memory
};

// The process-wide scratchpad block: GuestMemory publishes it when it
// allocates the scratchpad and withdraws it (null) when it frees it.
extern std::atomic<uint8_t*> gPublishedScratchpad;
inline void publishScratchpad(uint8_t* scratchpad) {
    gPublishedScratchpad.store(scratchpad, std::memory_order_release);
}
inline uint8_t* publishedScratchpad() { return gPublishedScratchpad.load(std::memory_order_acquire); }

// True for 0x70000000-0x70003FFF and 0xF0000000-0xF0003FFF.
constexpr bool isScratchpadAddress(uint32_t address) {
    return (address & 0x7FFFC000u) == kScratchpadBase;
}

// An address with bit 30 clear (KUSEG, KSEG0, KSEG1 and their mirrors) is
// plain RDRAM: neither the scratchpad nor an address that folds to RDRAM 0.
constexpr bool isPlainRdramAddress(uint32_t address) { return (address & 0x40000000u) == 0; }

inline Location locatePlainRdram(uint8_t* rdram, uint32_t address) {
    Location where;
    where.region = Region::Rdram;
    where.offset = address & (kRdramSize - 1);
    where.room = kRdramSize - where.offset;
    where.host = rdram ? rdram + where.offset : nullptr;
    return where;
}

// Handler rule against explicit host blocks (either may be null). Defined
// here: the guest C library's routines decode every pointer through it.
inline Location locateGuestAddress(uint8_t* rdram, uint8_t* scratchpad, uint32_t address) {
    if (isPlainRdramAddress(address)) [[likely]] return locatePlainRdram(rdram, address);
    Location where;
    if (isScratchpadAddress(address)) {
        where.region = Region::Scratchpad;
        where.offset = (address & 0x7FFFFFFFu) - kScratchpadBase;
        where.room = kScratchpadSize - where.offset;
        where.host = scratchpad ? scratchpad + where.offset : nullptr;
        return where;
    }
    // Any other address with bit 30 set (all lie above 0x1FFFFFFF) counts as RDRAM 0.
    where.region = Region::Rdram;
    where.offset = 0;
    where.room = kRdramSize;
    where.host = rdram;
    return where;
}
// Handler rule with the published scratchpad, read only when the address
// may be there.
inline Location locateGuestAddress(uint8_t* rdram, uint32_t address) {
    if (isPlainRdramAddress(address)) [[likely]] return locatePlainRdram(rdram, address);
    return locateGuestAddress(rdram, publishedScratchpad(), address);
}

// Host pointer of [address, address + length) when the range has host memory
// and lies whole inside the region it starts in; null otherwise. A length of
// 0 asks only whether the first byte has host memory.
inline uint8_t* guestRangeToHost(uint8_t* rdram, uint8_t* scratchpad, uint32_t address, size_t length) {
    const Location where = locateGuestAddress(rdram, scratchpad, address);
    if (!where.host || length > where.room) return nullptr;
    return where.host;
}
inline uint8_t* guestRangeToHost(uint8_t* rdram, uint32_t address, size_t length) {
    return guestRangeToHost(rdram, publishedScratchpad(), address, length);
}

// Strict rule for fixed-size records: null unless the address is a multiple
// of alignment (0 or 1 accept any), decodes to RDRAM below 32 MB, a mirror or
// the scratchpad, and the whole length fits there.
uint8_t* guestStrictRangeToHost(uint8_t* rdram, uint8_t* scratchpad, uint32_t address,
                                size_t length, uint32_t alignment = 1);
uint8_t* guestStrictRangeToHost(uint8_t* rdram, uint32_t address, size_t length,
                                uint32_t alignment = 1);

// The zero-terminated guest string at address, measured without reading past
// maxBytes or the end of its region. host is null when the first byte has no
// host memory; terminated tells whether a zero byte ends it inside both limits.
struct StringExtent {
    uint8_t* host = nullptr;
    size_t length = 0;
    bool terminated = false;
};
inline StringExtent guestStringExtent(uint8_t* rdram, uint32_t address, size_t maxBytes = SIZE_MAX) {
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
