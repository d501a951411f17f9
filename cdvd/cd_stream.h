#pragma once
// The SDK's CD streaming calls: the game starts a stream at a sector and
// takes what has arrived into its buffer. Sectors arrive at the rate of the
// read mode's spindle setting, counted in vertical blanks (each 1,001/60,000
// of a second), into a buffer of fixed size; sectors that do not fit are
// lost. A blocking read waits, through the stream clock, for the vertical
// blank at which its missing sectors are due.

#include <cstdint>
#include <optional>

#include "runtime/guest_function.h"

namespace ps2_stubs {

struct CdState;

// The state of one sceCdStRead, carried by value across its waits.
struct CdStReadContinuation {
    uint32_t requested = 0;     // sectors this read is to deliver
    uint32_t buffer = 0;        // guest buffer address
    uint32_t errorAddress = 0;  // guest address of the caller's error word
    uint32_t accumulated = 0;   // sectors delivered so far
};

// --- the stream model (now = the current vsync count) ---------------------------
// Sectors per second for the spindle byte of a read mode (none: no record).
uint32_t cdStreamRateForSpindle(std::optional<uint8_t> spindle);
// Moves the stream to sector: the drive position, the end of the loose file
// that covers it, an empty buffer and the arrival clock restarted.
void cdStreamSeekTo(CdState& state, uint32_t sector, uint64_t now);
// Lets in the sectors that arrived since the last update.
void cdStreamAdvance(CdState& state, uint64_t now);
// The vsync count at which n more sectors will have arrived.
uint64_t cdStreamVsyncForSectors(const CdState& state, uint32_t n, uint64_t now);
// What a read may take now: every buffered sector once the stream has
// brought the last one of its file, else the whole banks.
uint32_t cdStreamAvailable(const CdState& state);
// Performs or resumes a read on the process-wide state and sets v0 to the
// sectors delivered; may block the guest thread (and unwind) to wait.
void continueCdStRead(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime, CdStReadContinuation read);

// --- handlers ------------------------------------------------------------------
// a0 sector: seek -> 1.
void sceCdSeek(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceCdStSeek(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
// a0 sector: noted for the film player, then seek -> 1.
void sceCdStSeekF(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
// a0 buffer sectors, a1 banks, a2 IOP buffer -> 1; 0 when refused.
void sceCdStInit(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
// a0 sector, a1 read mode -> 1.
void sceCdStStart(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
// a0 sectors, a1 buffer, a2 mode (1 blocks), a3 error word -> sectors delivered.
void sceCdStRead(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
// -> the buffered sectors in whole banks.
void sceCdStStat(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceCdStPause(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);   // -> 1
void sceCdStResume(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);  // -> 1
void sceCdStStop(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);    // -> 1

}  // namespace ps2_stubs
