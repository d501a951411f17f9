#pragma once
// The IPU reset that sceIpuInit ends with: the control and command register
// writes and the seven table quadwords of the game's data into the input FIFO.

#include <cstdint>
#include <functional>
#include <vector>

#include "runtime/r5900_context.h"

namespace ps2_stubs {

inline constexpr uint32_t kIpuCommand = 0x10002000;
inline constexpr uint32_t kIpuControl = 0x10002010;
inline constexpr uint32_t kIpuInputFifo = 0x10007010;
inline constexpr uint32_t kIpuInitRoutine = 0x126428;

struct IpuWrite {
    uint32_t address = 0;
    bool quadword = false;  // a 128-bit FIFO write, else a 32-bit register write
    GuestReg128 value{};
};

// The writes of the reset in order; readTable gives the quadword at a guest address.
std::vector<IpuWrite> ipuResetWrites(const std::function<GuestReg128(uint32_t)>& readTable);

}  // namespace ps2_stubs
