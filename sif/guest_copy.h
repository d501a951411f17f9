#pragma once
// Guest-to-guest copies of the SIF RPC call (send data into a server's
// buffer, replies and echoes into the receive buffer) and its zero-fill:
// ascending, never more than 1 MB, and stopping at the first byte whose
// source or destination has no host memory.

#include <cstdint>

namespace ps2_syscalls {

inline constexpr uint32_t kSifCopyLimit = 1048576;

// Copies count bytes from src to dst as a byte-by-byte ascending copy would
// (overlaps included). Nothing for absent memory or count 0. A count above
// 1 MB is clamped, with "[SifCallRpc] clamping copy size from N to 1048576
// bytes (dst=0x.. src=0x..)" on standard error for the first 8 times.
void copyGuestRangeClamped(uint8_t* rdram, uint32_t dst, uint32_t src, uint32_t count);

// Zero-fills count bytes from dst, clamped the same way ("[SifCallRpc]
// clamping zero size from N to 1048576 bytes (dst=0x..)", 8 times at most).
void zeroGuestRangeClamped(uint8_t* rdram, uint32_t dst, uint32_t count);

}  // namespace ps2_syscalls
