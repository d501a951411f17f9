/*
 * Serves the guest's stream reads by copying arrived sectors into guest memory and moving the
 * stream position along. Both read modes end in continueRead; a non-blocking request is first cut
 * down to what has arrived. When a pass finds nothing to take, waitForSectors gives the clock a
 * continuation that carries the progress so far, and the host stack unwinds. After the vertical
 * blank that continuation enters continueRead again, which settles the arrivals and goes on from
 * the accumulated count.
 */
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "cdvd/cd_sector_source.h"
#include "cdvd/cd_state.h"
#include "cdvd/cd_stream.h"
#include "cdvd/cd_stream_clock.h"
#include "movies/film_state.h"
#include "runtime/guest_range.h"
#include "runtime/r5900_context.h"

namespace ps2_stubs {

namespace {

constexpr uint32_t kBlockingMode = 1;
constexpr uint32_t kReadLogLines = 32;

// An address that does not map to guest memory is skipped; the read still reports its count in v0.
void writeErrorWord(uint8_t* rdram, uint32_t address, int32_t value) {
    if (uint8_t* word = guest_range::guestRangeToHost(rdram, address, sizeof(value))) {
        std::memcpy(word, &value, sizeof(value));
    }
}

// Settles the arrivals and returns the same count it used, so that a wait target starts from the
// moment the counters stand for.
uint64_t advanceNow(CdState& state, PS2Runtime* runtime) {
    const uint64_t now = state.streamClock->vsyncCount(runtime);
    cdStreamAdvance(state, now);
    return now;
}

bool atStreamEnd(const CdState& state) {
    return state.endLbn != kCdNoEndLbn && state.streamingLbn >= state.endLbn;
}

// Ends the read: the error word and v0 = the sectors delivered.
void finish(uint8_t* rdram, R5900Context* ctx, const CdStReadContinuation& read, int32_t error) {
    writeErrorWord(rdram, read.errorAddress, error);
    ctx->setV0Signed(static_cast<int32_t>(read.accumulated));
}

// Declared ahead because it and waitForSectors call each other.
void continueRead(CdState& state, uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime,
                  CdStReadContinuation read);

// Blocks until the vertical blank at which the next step should be there
// (a whole bank, or what is left of the chunk), then reads on.
[[noreturn]] void waitForSectors(CdState& state, uint8_t* rdram, PS2Runtime* runtime,
                                 const CdStReadContinuation& read, uint32_t chunk) {
    const uint32_t want = std::min(std::max<uint32_t>(state.stream.sectorsPerBank, 1), chunk);
    const uint64_t now = advanceNow(state, runtime);
    const uint64_t buffered = std::min<uint64_t>(state.stream.buffered(), 0xFFFFFFFFu);
    // A short chunk can be buffered and still not be available: with banks of 16, 10 buffered and
    // a chunk of 5, want is already covered. Asking for 1 then waits at least one more vertical
    // blank.
    const uint32_t need = want > buffered ? static_cast<uint32_t>(want - buffered) : 1;
    const uint64_t target = cdStreamVsyncForSectors(state, need, now);
    CdState* resumedState = &state;
    // The clock waits for a count above its target, hence the minus 1: to resume at 103 it is
    // given 102. The read record is captured by value because this stack frame is gone when the
    // continuation runs.
    state.streamClock->waitVSync(runtime, target - 1, -1, [resumedState, rdram, runtime, read](R5900Context& resumed) {
        // A wait ended by anything but the vertical blank leaves its result.
        if (static_cast<int32_t>(resumed.u32(kRegV0)) < 0) return;
        continueRead(*resumedState, rdram, &resumed, runtime, read);
    });
    // A virtual call is not known to unwind; a clock that returned is broken.
    throw std::logic_error("CD stream clock returned from a vsync wait");
}

// Runs at the start of a read and again after each wait, so all progress has to travel in the read
// record. The active flag is tested on each entry because the stream may have changed during the
// wait; an inactive one ends the read with the sectors delivered so far and error 0.
void continueRead(CdState& state, uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime,
                  CdStReadContinuation read) {
    CdStreamState& stream = state.stream;
    if (!stream.active || read.requested == 0) return finish(rdram, ctx, read, 0);
    for (;;) {
        uint32_t chunk = read.requested - read.accumulated;
        if (state.endLbn != kCdNoEndLbn) {
            if (atStreamEnd(state)) {
                onCdStreamData(runtime);
                return finish(rdram, ctx, read, 0);
            }
            // The end lies ahead of the position here, so the subtraction cannot wrap.
            chunk = std::min(chunk, state.endLbn - state.streamingLbn);
        }
        if (chunk == 0) return finish(rdram, ctx, read, 0);

        advanceNow(state, runtime);
        const uint32_t available = cdStreamAvailable(state);
        // This call never returns, so available is at least 1 below it.
        if (available == 0) waitForSectors(state, rdram, runtime, read, chunk);
        chunk = std::min(chunk, available);

        // Whole sectors only, and never past the end of RDRAM.
        const uint64_t destination =
            (read.buffer & (guest_range::kRdramSize - 1)) + static_cast<uint64_t>(read.accumulated) * kCdSectorSize;
        // The division drops a part sector: room for two and a half sectors gives 2, room for less
        // than one gives 0 and ends the read with an error below.
        const uint64_t fit = destination < guest_range::kRdramSize
                                 ? (guest_range::kRdramSize - destination) / kCdSectorSize
                                 : 0;
        chunk = static_cast<uint32_t>(std::min<uint64_t>(chunk, fit));
        uint8_t* host = chunk != 0 ? guest_range::guestRangeToHost(rdram, nullptr, static_cast<uint32_t>(destination),
                                                                   static_cast<size_t>(chunk) * kCdSectorSize)
                                   : nullptr;
        if (host == nullptr) {
            // v0 still gets the sectors copied by earlier passes; only the error word tells the
            // guest that the read was cut short.
            state.lastError = true;
            return finish(rdram, ctx, read, -1);
        }
        const uint32_t first = state.streamingLbn;
        if (!readCdSectors(state, first, chunk, host, static_cast<uint64_t>(chunk) * kCdSectorSize)) {
            return finish(rdram, ctx, read, -1);
        }
        // Position and counters move only after the sectors were read, and by the same amount,
        // because the limit on arrivals is computed from both.
        state.streamingLbn = first + chunk;
        stream.consumed += chunk;
        read.accumulated += chunk;
        const bool atEnd = atStreamEnd(state);
        onCdStreamRead(chunk * kCdSectorSize, atEnd);

        if (stream.stReadLogCount < kReadLogLines) {
            // Brings the counters up to date so that the logged buffer level is that of the moment
            // after the copy.
            advanceNow(state, runtime);
            std::fprintf(stderr, "[sceCdStRead] requested=%u accumulated=%u chunk=%u buffered=%u lbn=0x%x end=0x%x\n",
                         read.requested, read.accumulated, chunk, cdStreamAvailable(state), first,
                         state.endLbn.load());
            std::fflush(stderr);
            ++stream.stReadLogCount;
        }
        if (atEnd || read.accumulated >= read.requested) return finish(rdram, ctx, read, 0);
    }
}

}  // namespace

void continueCdStRead(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime, CdStReadContinuation read) {
    continueRead(cdState(), rdram, ctx, runtime, read);
}

void sceCdStRead(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    CdState& state = cdState();
    const uint32_t sectors = ctx->u32(kRegA0);
    const CdStReadContinuation read{sectors, ctx->u32(kRegA1), ctx->u32(kRegA3), 0};
    // Cleared at once because the early return below does not pass through finish.
    writeErrorWord(rdram, read.errorAddress, 0);
    if (sectors == 0 || !state.stream.active) {
        ctx->setV0Signed(0);
        return;
    }
    if (ctx->u32(kRegA2) == kBlockingMode) return continueRead(state, rdram, ctx, runtime, read);

    // Non-blocking: the whole banks that have arrived, capped by the request
    // and by the end of the file.
    uint32_t want = sectors;
    if (state.endLbn != kCdNoEndLbn) {
        // A position at or past the end asks for 0, which avoids a wrapped difference.
        want = state.streamingLbn >= state.endLbn ? 0 : std::min(sectors, state.endLbn - state.streamingLbn);
    }
    advanceNow(state, runtime);
    const uint32_t n = std::min(cdStreamAvailable(state), want);
    // The request becomes n, so the first pass can take it all: 40 wanted with 35 buffered in
    // banks of 16 reads 32 and returns.
    if (n > 0) return continueRead(state, rdram, ctx, runtime, CdStReadContinuation{n, read.buffer, read.errorAddress, 0});
    if (atStreamEnd(state)) onCdStreamData(runtime);
    ctx->setV0Signed(0);
}

}  // namespace ps2_stubs
