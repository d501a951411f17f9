#pragma once
// Event-flag wait modes and the condition a waiter's wanted bits test.

#include <cstdint>

inline constexpr uint32_t kEventFlagWaitOr = 0x01;        // any wanted bit; clear: all of them
inline constexpr uint32_t kEventFlagClearWanted = 0x10;   // clear the wanted bits when satisfied
inline constexpr uint32_t kEventFlagClearAll = 0x20;      // clear every bit when satisfied (wins over 0x10)
inline constexpr uint32_t kEventFlagModeBits = kEventFlagWaitOr | kEventFlagClearWanted | kEventFlagClearAll;
inline constexpr uint32_t kEventFlagMultipleWaiters = 0x02;  // attribute: several threads may wait at once

constexpr bool eventFlagConditionHolds(uint32_t bits, uint32_t wanted, uint32_t mode) {
    return (mode & kEventFlagWaitOr) != 0 ? (bits & wanted) != 0 : (bits & wanted) == wanted;
}

// The bits left once a waiter with this mode was satisfied.
constexpr uint32_t eventFlagBitsAfterWait(uint32_t bits, uint32_t wanted, uint32_t mode) {
    if ((mode & kEventFlagClearAll) != 0) return 0;
    if ((mode & kEventFlagClearWanted) != 0) return bits & ~wanted;
    return bits;
}
