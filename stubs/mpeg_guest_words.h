#pragma once
// Guest words of the MPEG handlers: the game's MPEG record, its work area and
// the fixed words of its MPEG library. Each word goes through the guest
// address rule by itself; a word without host memory is skipped (reads give 0).

#include <cstdint>
#include <cstring>

#include "runtime/guest_range.h"
#include "runtime/r5900_context.h"

namespace ps2_stubs::mpeg_words {

inline void put32(uint8_t* rdram, uint32_t address, uint32_t value) {
    if (uint8_t* host = guest_range::guestRangeToHost(rdram, address, 4)) std::memcpy(host, &value, 4);
}
inline void put64(uint8_t* rdram, uint32_t address, uint64_t value) {
    if (uint8_t* host = guest_range::guestRangeToHost(rdram, address, 8)) std::memcpy(host, &value, 8);
}
inline uint32_t get32(uint8_t* rdram, uint32_t address) {
    uint32_t value = 0;
    if (const uint8_t* host = guest_range::guestRangeToHost(rdram, address, 4)) std::memcpy(&value, host, 4);
    return value;
}
// The word at RDRAM offset (sp + 16) mod 32 MB, each byte at its own offset:
// the fifth argument of a call, where the game passes it on the stack.
inline uint32_t stackArgument(uint8_t* rdram, const R5900Context* ctx) {
    if (rdram == nullptr) return 0;
    const uint32_t base = ctx->u32(kRegSp) + 16;
    uint32_t value = 0;
    for (uint32_t i = 0; i < 4; ++i) value |= uint32_t{rdram[(base + i) & (guest_range::kRdramSize - 1)]} << (8 * i);
    return value;
}
// Sign-extends a 32-bit value into the low 64 bits of a register, keeping its upper half.
inline void setLow64(R5900Context& ctx, int reg, uint32_t value) {
    ctx.gpr[reg].u64[0] = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(value)));
}

}  // namespace ps2_stubs::mpeg_words
