// The stream's set-up and control calls: seek, init, start, stat, pause,
// resume and stop.

#include <algorithm>
#include <cstdio>
#include <optional>

#include "cdvd/cd_state.h"
#include "cdvd/cd_stream.h"
#include "cdvd/cd_stream_clock.h"
#include "movies/film_state.h"
#include "movies/hd_film.h"
#include "runtime/guest_range.h"
#include "runtime/r5900_context.h"

namespace ps2_stubs {

namespace {

constexpr size_t kSpindleByte = 1;  // read mode: try count, spindle control, data pattern, pad

// The clock is reached through CdState, so all the stream calls here count time on the same one.
uint64_t vsyncNow(CdState& state, PS2Runtime* runtime) { return state.streamClock->vsyncCount(runtime); }

// Common body of the three seek calls. It does not set active or paused itself; sceCdStStart does
// that after its own seek.
void seekHandler(uint8_t*, R5900Context* ctx, PS2Runtime* runtime) {
    CdState& state = cdState();
    cdStreamSeekTo(state, ctx->u32(kRegA0), vsyncNow(state, runtime));
    ctx->setV0Signed(1);
}

std::optional<uint8_t> spindleByte(uint8_t* rdram, uint32_t modeAddress) {
    // Two bytes are asked for because the spindle control is at index 1. An address outside guest
    // memory gives no value, and cdStreamRateForSpindle then chooses the rate for a missing
    // record.
    const uint8_t* mode = guest_range::guestRangeToHost(rdram, modeAddress, kSpindleByte + 1);
    if (mode == nullptr) return std::nullopt;
    return mode[kSpindleByte];
}

}  // namespace

void sceCdSeek(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) { seekHandler(rdram, ctx, runtime); }

void sceCdStSeek(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) { seekHandler(rdram, ctx, runtime); }

void sceCdStSeekF(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    HdFilm::noteStreamSector(ctx->u32(kRegA0));
    seekHandler(rdram, ctx, runtime);
}

void sceCdStInit(uint8_t*, R5900Context* ctx, PS2Runtime* runtime) {
    const uint32_t bufferMax = ctx->u32(kRegA0);
    const uint32_t bankMax = ctx->u32(kRegA1);
    const uint32_t iopBuffer = ctx->u32(kRegA2);
    // Refused before any state is touched, so an earlier set-up survives a bad call. Zero banks
    // would also divide by zero below.
    if (bankMax > bufferMax || bufferMax == 0 || bankMax == 0 || iopBuffer == 0) {
        ctx->setV0Signed(0);
        return;
    }
    CdState& state = cdState();
    CdStreamState& stream = state.stream;
    stream.active = false;
    stream.paused = false;
    stream.bufferSectors = bufferMax;
    // 80 sectors in 5 banks give 16 a bank; 100 in 3 give 33, the remainder being dropped.
    stream.sectorsPerBank = std::max<uint32_t>(bufferMax / bankMax, 1);
    stream.produced = stream.consumed = stream.rateRemainder = 0;
    // Set together with the cleared counters, so that time before this call brings in no sectors.
    stream.lastVsync = vsyncNow(state, runtime);
    ctx->setV0Signed(1);
}

void sceCdStStart(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    CdState& state = cdState();
    CdStreamState& stream = state.stream;
    const uint32_t sector = ctx->u32(kRegA0);
    const std::optional<uint8_t> spindle = spindleByte(rdram, ctx->u32(kRegA1));
    HdFilm::noteStreamSector(sector);
    // The seek empties the buffer and restarts the arrival clock before the stream is made active
    // and given its new rate, so arrivals are counted from this vertical blank.
    cdStreamSeekTo(state, sector, vsyncNow(state, runtime));
    stream.active = true;
    stream.paused = false;
    stream.rate = cdStreamRateForSpindle(spindle);
    stream.stReadLogCount = 0;
    onCdStreamStart(runtime);
    std::fprintf(stderr, "[sceCdStStart] lbn=0x%x endLbn=0x%x rate=%u sectors/s buffer=%u sectors bank=%u sectors\n",
                 state.streamingLbn.load(), state.endLbn.load(), stream.rate, stream.bufferSectors,
                 stream.sectorsPerBank);
    std::fflush(stderr);
    ctx->setV0Signed(1);
}

void sceCdStStat(uint8_t*, R5900Context* ctx, PS2Runtime* runtime) {
    CdState& state = cdState();
    // The count is brought up to date first, else sectors that arrived since the last call would
    // be missing from the answer.
    cdStreamAdvance(state, vsyncNow(state, runtime));
    const uint64_t buffered = std::min<uint64_t>(state.stream.buffered(), 0xFFFFFFFFu);
    const uint64_t bank = std::max<uint32_t>(state.stream.sectorsPerBank, 1);
    // With 16 sectors a bank, 37 buffered give 37 - 5 = 32, and 10 give 0. Unlike
    // cdStreamAvailable, this makes no exception for the last sectors of a file.
    ctx->setV0Signed(static_cast<int32_t>(static_cast<uint32_t>(buffered - buffered % bank)));
}

void sceCdStPause(uint8_t*, R5900Context* ctx, PS2Runtime* runtime) {
    CdState& state = cdState();
    // Sectors due up to now are let in before the pause. Otherwise they would be lost when
    // sceCdStResume moves lastVsync forward.
    cdStreamAdvance(state, vsyncNow(state, runtime));
    state.stream.paused = true;
    ctx->setV0Signed(1);
}

void sceCdStResume(uint8_t*, R5900Context* ctx, PS2Runtime* runtime) {
    CdState& state = cdState();
    // The arrival clock restarts now: nothing arrives for the paused time.
    state.stream.paused = false;
    // Paused at count 100 and resumed at 160, the stream counts on from 160 and the 60 blanks
    // between add nothing.
    state.stream.lastVsync = vsyncNow(state, runtime);
    ctx->setV0Signed(1);
}

void sceCdStStop(uint8_t*, R5900Context* ctx, PS2Runtime* runtime) {
    CdState& state = cdState();
    // Settles the arrivals while the stream still counts as active. The buffer is not emptied
    // here; the next sceCdStInit or seek does that.
    cdStreamAdvance(state, vsyncNow(state, runtime));
    state.stream.active = false;
    state.stream.paused = false;
    // Comes after both flags are cleared, so code run from here finds the stream stopped.
    onCdStreamData(runtime);
    ctx->setV0Signed(1);
}

}  // namespace ps2_stubs
