#pragma once
// Direct RDRAM access of the eFont text routines: an address is taken as
// address & 0x1FFFFFF, and an access that would cross the end of the 32 MB
// continues at its start. Every byte lands inside the RDRAM block.

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace ps2_stubs::efont {

inline constexpr uint32_t kRamMask = 0x1FFFFFF;
inline constexpr size_t kRamSize = size_t{kRamMask} + 1;

inline void ramRead(const uint8_t* rdram, uint32_t address, void* out, size_t size) {
    const size_t offset = address & kRamMask;
    const size_t first = size < kRamSize - offset ? size : kRamSize - offset;
    std::memcpy(out, rdram + offset, first);
    if (first < size) std::memcpy(static_cast<uint8_t*>(out) + first, rdram, size - first);
}

inline void ramWrite(uint8_t* rdram, uint32_t address, const void* bytes, size_t size) {
    const size_t offset = address & kRamMask;
    const size_t first = size < kRamSize - offset ? size : kRamSize - offset;
    std::memcpy(rdram + offset, bytes, first);
    if (first < size) std::memcpy(rdram, static_cast<const uint8_t*>(bytes) + first, size - first);
}

inline uint32_t ramRead32(const uint8_t* rdram, uint32_t address) {
    uint32_t value;
    ramRead(rdram, address, &value, sizeof value);
    return value;
}

inline void ramWrite32(uint8_t* rdram, uint32_t address, uint32_t value) {
    ramWrite(rdram, address, &value, sizeof value);
}

inline void ramWrite64(uint8_t* rdram, uint32_t address, uint64_t value) {
    ramWrite(rdram, address, &value, sizeof value);
}

}  // namespace ps2_stubs::efont
