#pragma once
// Host handlers of the SDK's CD/DVD sector reads and drive calls (the
// GuestFunction form, in ps2_stubs with the other SDK handlers). A read is
// finished when its handler returns. The calls with a fixed answer are in
// cdvd/cd_read_fixed.h, the stream in cdvd/cd_stream.h and the lookup of
// loose files by name in cdvd/loose_file_index.h.

#include <cstdint>

#include "runtime/guest_function.h"

namespace ps2_stubs {

struct CdState;

// --- handlers ----------------------------------------------------------------
// initialized = true, lastError = false, stream record reset -> 1.
void sceCdInit(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
// mode = a0 -> 1.
void sceCdMmode(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
// -> 6 once sceCdInit ran, else 0.
void sceCdStatus(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
// -> -1 while the last read or lookup failed, else 0.
void sceCdGetError(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
// -> the drive position.
void sceCdGetReadPos(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
// Writes 0 (the tray never moves) to the word at a1 -> 1.
void sceCdTrayReq(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
// Zero-fills the 1,024-byte TOC at a0 -> 1.
void sceCdGetToc(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
// The host's local time as the BCD clock record at a0 -> 1, 0 when a0 cannot hold it.
void sceCdReadClock(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
// Sector a0 as the BCD location record at a1 -> 1, 0 when a1 cannot hold it.
void sceCdIntToPos(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
// The location record at a0 as a sector number; -1 when a0 cannot be read.
void sceCdPosToInt(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
// a0 LBN, a1 sectors, a2 buffer (a3 read mode, ignored) -> 1 read, 0
// unresolved. Recovers calls that passed the three values in another order.
void sceCdRead(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
// The chain of up to 64 16-byte runs at a0 (a1 read mode, ignored) -> 1 or 0.
void sceCdReadChain(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);

// --- shared by the read handlers -------------------------------------------
// Where a read of count sectors into buffer lands: always RDRAM, at
// buffer & 0x1FFFFFF, cut at the end of RDRAM. host is null when RDRAM has no
// host memory.
struct CdRdramRun {
    uint8_t* host = nullptr;
    uint64_t length = 0;
};
CdRdramRun cdRdramDestination(uint8_t* rdram, uint32_t buffer, uint32_t count);
// Reads count sectors from lbn into their RDRAM destination; no recovery.
bool cdReadIntoRdram(CdState& state, uint8_t* rdram, uint32_t lbn, uint32_t count, uint32_t buffer);

// BCD(v) = (v / 10) * 16 + v % 10, for 0 to 99; and back.
constexpr uint8_t cdToBcd(uint32_t value) { return static_cast<uint8_t>((value / 10) * 16 + value % 10); }
constexpr uint32_t cdFromBcd(uint8_t bcd) { return static_cast<uint32_t>(bcd - (bcd >> 4) * 6); }

}  // namespace ps2_stubs
