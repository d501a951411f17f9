#pragma once
// How the C-library and SDK handlers turn 32-bit guest pointers into host
// memory, and the shared accessors built on that rule. Every host copy goes
// through runtime/guest_range.h, which checks the whole extent.

#include <cstddef>
#include <cstdint>
#include <string>

class PS2Runtime;

namespace ps2_stubs {

inline constexpr uint32_t kGuestMemOpLimit = 0x2000000;  // 32 MB

// The guest address rule: scratchpad (0x70000000-0x70003FFF and its
// 0xF0000000 form), else an address above 0x1FFFFFFF with bit 30 set is RDRAM
// address 0, else RDRAM address & 0x1FFFFFF. Null only when no host memory
// backs the region.
uint8_t* guestAddressToHost(uint8_t* rdram, uint32_t address);

// Bytes from address to the end of the region it decodes to (1 to 32 MB).
uint32_t guestAddressRoom(uint32_t address);

// How many of `wanted` bytes a byte-by-byte walk may take from address in one
// host run: bytes stay in one region and consecutive, and never pass
// 0xFFFFFFFF. An address that folds to RDRAM 0 folds there for every byte, so
// its run is one byte.
size_t guestByteRun(uint32_t address, size_t wanted);

// One piece of a guest range for a walk that takes whole pieces: either
// `length` consecutive host bytes, or (`repeated`) `length` guest addresses
// that all fold onto the single host byte at `host` (RDRAM address 0). Null
// host when the address has no host memory. Length is at least 1 and at most
// `wanted`, and never passes 0xFFFFFFFF.
struct GuestPiece {
    uint8_t* host = nullptr;
    size_t length = 0;
    bool repeated = false;
};
GuestPiece guestPieceAt(uint8_t* rdram, uint32_t address, size_t wanted);

// A count above 32 MB becomes 32 MB; the first 16 clamps of each name print
// a line on standard error (clampGuestMemOp). A null name counts as "memop".
uint32_t clampGuestMemOp(uint32_t size, const char* name);
inline uint32_t guestMemOpLimit(uint32_t size, const char* name) {
    return size <= kGuestMemOpLimit ? size : clampGuestMemOp(size, name);
}

// The guest string at address, at most maxBytes bytes, each byte decoded by
// itself; bytes without host memory come through GuestMemory::read8 and a
// fault there ends the string. Address 0 gives an empty string.
std::string readGuestString(uint8_t* rdram, PS2Runtime* runtime, uint32_t address, size_t maxBytes);
// The same into text (cleared first), whose storage a caller may reuse.
void readGuestStringInto(uint8_t* rdram, PS2Runtime* runtime, uint32_t address, size_t maxBytes, std::string& text);

// The little-endian 32-bit word at address, unaligned allowed; 0 when it
// cannot be read.
uint32_t readFormatArgWord(uint8_t* rdram, PS2Runtime* runtime, uint32_t address);

// Writes count bytes to guest memory from address on; true when all were
// written. A null buffer or a count of 0 is success.
bool writeGuestBytesChecked(uint8_t* rdram, PS2Runtime* runtime, uint32_t address,
                            const uint8_t* bytes, size_t count);

// The RDRAM address of a host pointer into the 32 MB RDRAM block; otherwise
// prints a warning on standard error and returns 0.
uint32_t hostPtrToPs2Addr(uint8_t* rdram, const void* hostPointer);

}  // namespace ps2_stubs
