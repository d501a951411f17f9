#pragma once
// Reads and writes of the game's structures in guest memory: each checked
// over its whole extent, so a structure that would run past RDRAM is refused
// rather than read or written beyond it.

#include <cstdint>
#include <cstring>

#include "runtime/guest_range.h"

namespace game_memory {

// Host bytes of [address, address + length) in RDRAM or the scratchpad; null
// when the range does not lie whole in one of them.
inline uint8_t* range(uint8_t* rdram, uint32_t address, uint32_t length) {
    return guest_range::guestStrictRangeToHost(rdram, address, length);
}

template <typename T>
inline bool read(uint8_t* rdram, uint32_t address, T& value) {
    const uint8_t* host = range(rdram, address, sizeof(T));
    if (!host) return false;
    std::memcpy(&value, host, sizeof(T));
    return true;
}

template <typename T>
inline bool write(uint8_t* rdram, uint32_t address, const T& value) {
    uint8_t* host = range(rdram, address, sizeof(T));
    if (!host) return false;
    std::memcpy(host, &value, sizeof(T));
    return true;
}

// A value of the host bytes of a checked range, at offset.
template <typename T>
inline T at(const uint8_t* base, uint32_t offset) {
    T value;
    std::memcpy(&value, base + offset, sizeof(T));
    return value;
}
template <typename T>
inline void put(uint8_t* base, uint32_t offset, const T& value) {
    std::memcpy(base + offset, &value, sizeof(T));
}

}  // namespace game_memory
