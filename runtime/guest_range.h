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

#include <cstddef>
#include <cstdint>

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
void publishScratchpad(uint8_t* scratchpad);
uint8_t* publishedScratchpad();

// True for 0x70000000-0x70003FFF and 0xF0000000-0xF0003FFF.
constexpr bool isScratchpadAddress(uint32_t address) {
    return (address & 0x7FFFC000u) == kScratchpadBase;
}

// Handler rule against explicit host blocks (either may be null).
Location locateGuestAddress(uint8_t* rdram, uint8_t* scratchpad, uint32_t address);
// Handler rule with the published scratchpad.
Location locateGuestAddress(uint8_t* rdram, uint32_t address);

// Host pointer of [address, address + length) when the range has host memory
// and lies whole inside the region it starts in; null otherwise. A length of
// 0 asks only whether the first byte has host memory.
uint8_t* guestRangeToHost(uint8_t* rdram, uint8_t* scratchpad, uint32_t address, size_t length);
uint8_t* guestRangeToHost(uint8_t* rdram, uint32_t address, size_t length);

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
StringExtent guestStringExtent(uint8_t* rdram, uint32_t address, size_t maxBytes = SIZE_MAX);

}  // namespace guest_range
