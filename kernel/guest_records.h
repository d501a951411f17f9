#pragma once
// Fixed-size guest records of the kernel calls (parameter and status blocks,
// result and vsync words) and the rule by which a call takes one from a guest
// address: aligned, and whole inside RDRAM, an RDRAM mirror or the
// scratchpad. A record that fails is never read or written.

#include <cstdint>
#include <cstring>

namespace ps2_syscalls {

struct GuestRecordShape {
    uint32_t size;
    uint32_t alignment;
};

inline constexpr GuestRecordShape kThreadParamRecord{36, 4};       // read by CreateThread
inline constexpr GuestRecordShape kThreadStatusRecord{48, 4};      // written by ReferThreadStatus
inline constexpr GuestRecordShape kSemaParamRecord{24, 4};         // read by CreateSema
inline constexpr GuestRecordShape kSemaStatusRecord{24, 4};        // written by ReferSemaStatus
inline constexpr GuestRecordShape kEventFlagParamRecord{12, 4};    // read by CreateEventFlag
inline constexpr GuestRecordShape kEventFlagStatusRecord{28, 4};   // written by ReferEventFlagStatus
inline constexpr GuestRecordShape kEventFlagResultRecord{4, 4};    // WaitEventFlag, PollEventFlag
inline constexpr GuestRecordShape kVSyncFlagRecord{4, 4};          // SetVSyncFlag's flag word
inline constexpr GuestRecordShape kVSyncCounterRecord{8, 8};       // SetVSyncFlag's counter

// The host pointer of the record at address, or null when there is no RDRAM
// base, the address is not a multiple of alignment, or the record does not
// lie whole in RDRAM (below 32 MB), a mirror (0x20000000-0x3FFFFFFF,
// 0x80000000-0xBFFFFFFF) or the scratchpad (0x70000000 or 0xF0000000, 16 KB).
// Whether address 0 means "no record" is each call's own decision.
uint8_t* resolveGuestRecord(uint8_t* rdram, uint32_t address, uint32_t size, uint32_t alignment);
inline uint8_t* resolveGuestRecord(uint8_t* rdram, uint32_t address, GuestRecordShape shape) {
    return resolveGuestRecord(rdram, address, shape.size, shape.alignment);
}

// Little-endian 32-bit words of a resolved record.
inline uint32_t recordWord(const uint8_t* record, uint32_t offset) {
    uint32_t value;
    std::memcpy(&value, record + offset, sizeof(value));
    return value;
}
inline void putRecordWord(uint8_t* record, uint32_t offset, uint32_t value) {
    std::memcpy(record + offset, &value, sizeof(value));
}

}  // namespace ps2_syscalls
