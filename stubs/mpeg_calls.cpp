// The MPEG library calls beside the demultiplexer and sceMpegGetPicture:
// create, delete, init, reset, flush, raw video bytes and the queries. Each
// works on the film state under its lock; guest writes, waking waiters and the
// HD film stop happen outside it.

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "kernel/ee_scheduler.h"
#include "movies/film_pacing.h"
#include "movies/film_state.h"
#include "movies/hd_film.h"
#include "movies/mpeg_decoder.h"
#include "movies/mpeg_handlers.h"
#include "movies/mpeg_state.h"
#include "runtime/guest_address.h"
#include "runtime/ps2_runtime.h"
#include "runtime/r5900_context.h"
#include "runtime/stub_reporter.h"
#include "stubs/mpeg_guest_words.h"

namespace ps2_stubs {

namespace {

using mpeg_words::get32;
using mpeg_words::put32;
using mpeg_words::put64;

constexpr uint32_t kControlBlockBytes = 0x118;
constexpr uint32_t kWorkBlockBytes = 0x600;
constexpr uint32_t kLastCreatedHandle = 0x1717BC;
constexpr uint32_t kReferenceRecords = 0x171800;
constexpr uint32_t kResetWord = 0x171904;

// Fixed words of the game's MPEG library straight into RDRAM.
void putFixed(uint8_t* rdram, uint32_t address, uint32_t value) { std::memcpy(rdram + address, &value, 4); }
uint32_t getFixed(const uint8_t* rdram, uint32_t address) {
    uint32_t value = 0;
    std::memcpy(&value, rdram + address, 4);
    return value;
}

// Wakes the handle's waiters when its queue changed, or else when it has ended.
void wakeAfterFeed(PS2Runtime* runtime, uint32_t handle, bool changed, bool ended) {
    if (changed || ended) wakeMpegWaiters(runtime, handle, 0);
}

// What the decoder gets at a time from sceMpegAddBs: a guest range may be
// hundreds of megabytes (a size out of range, an address that folds), and
// every copy on the way (the held bytes, the parser's input) is as long as
// the piece it is given.
constexpr size_t kFeedPieceBytes = 256 * 1024;
// A run of one byte (addresses that all fold onto the same host byte) is
// fed up to this length: past the bytes the decoder holds while it looks for
// a sequence header and its header window, more of the same byte holds no
// start code and changes nothing the decoder keeps; it would only lengthen
// the one packet the parser gathers. The whole run counts as fed.
constexpr size_t kRepeatedRunBytes = kHeldBitstreamBytes + kHeaderWindowBytes + kFeedPieceBytes;

void feedInBoundedPieces(MpegDecoderState& state, const uint8_t* bytes, size_t length) {
    for (size_t at = 0; at < length; at += kFeedPieceBytes) {
        feedBitstream(state, bytes + at, std::min(kFeedPieceBytes, length - at), -1, -1);
    }
}

void feedRepeatedByte(MpegDecoderState& state, uint8_t value, size_t length) {
    const size_t run = std::min(length, kRepeatedRunBytes);
    const std::vector<uint8_t> piece(std::min(run, kFeedPieceBytes), value);
    for (size_t at = 0; at < run; at += piece.size()) {
        feedBitstream(state, piece.data(), std::min(piece.size(), run - at), -1, -1);
    }
}

template <typename Read>
void answerFromState(R5900Context* ctx, Read read) {
    std::lock_guard<std::mutex> lock(mpegStateLock());
    ctx->setV0(static_cast<uint64_t>(static_cast<int64_t>(read(getMpegDecoder(ctx->u32(kRegA0))))));
}

}  // namespace

void sceMpegCreate(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    const uint32_t handle = ctx->u32(kRegA0);
    const uint32_t memory = ctx->u32(kRegA1);
    const uint32_t work = (memory + 3) & ~3u;
    const int32_t space = static_cast<int32_t>(memory + ctx->u32(kRegA2) - work);
    if (space < static_cast<int32_t>(kControlBlockBytes)) return ctx->setV0(0);
    HdFilm::requestStop();
    uint32_t previousBlock = 0;
    {
        std::lock_guard<std::mutex> lock(mpegStateLock());
        logFilmStatistics("stopped before its end");
        replaceWithFreshState(getMpegDecoder(handle));
        eraseCallbackRegistrations(handle);
        auto& blocks = mpegModule().workBlocks;
        if (const auto found = blocks.find(handle); found != blocks.end()) {
            previousBlock = found->second;
            blocks.erase(found);
        }
    }
    if (rdram == nullptr) return ctx->setV0Signed(static_cast<int32_t>(work + kControlBlockBytes));
    // The block of an earlier create of this handle that was never deleted.
    if (previousBlock != 0 && runtime != nullptr) runtime->guestFree(previousBlock);

    put32(rdram, handle + 0x40, work);
    put32(rdram, work + 0x108, work + kControlBlockBytes);
    put32(rdram, work + 0x10C, static_cast<uint32_t>(space) - kControlBlockBytes);
    put32(rdram, work + 0x110, work + kControlBlockBytes);
    put32(rdram, work + 0x114, work + kControlBlockBytes);
    uint32_t block = work + 0x200;
    if (runtime != nullptr) {
        block = runtime->guestMalloc(kWorkBlockBytes, 8);
        if (block != 0) {
            std::lock_guard<std::mutex> lock(mpegStateLock());
            mpegModule().workBlocks[handle] = block;
        }
    }
    put32(rdram, work + 0x44, block);
    put32(rdram, handle + 0, 0);
    put32(rdram, handle + 4, 0);
    put32(rdram, handle + 8, 0);
    for (const uint32_t offset : {0x10u, 0x18u, 0x28u, 0x30u}) put64(rdram, handle + offset, ~uint64_t{0});
    for (const uint32_t offset : {0x20u, 0x38u}) put64(rdram, handle + offset, 0);
    for (const uint32_t offset : {0xB4u, 0xB8u, 0xBCu, 0xC0u, 0xC4u, 0xC8u, 0xCCu, 0xD0u, 0xD4u, 0xD8u, 0xDCu, 0xE0u,
                                  0xE4u, 0xE8u, 0xF8u, 0x0Cu, 0x14u, 0x2Cu, 0x34u, 0x3Cu, 0x48u, 0xFCu, 0x100u, 0x104u,
                                  0x70u, 0x90u, 0xACu}) {
        put32(rdram, work + offset, 0);
    }
    put64(rdram, work + 0x78, 0);
    put64(rdram, work + 0x88, 0);
    put64(rdram, work + 0xF0, ~uint64_t{0});
    put32(rdram, work + 0x1C, 0x1209F8);
    put32(rdram, work + 0x24, 0x120A08);
    put32(rdram, work + 0xB0, 1);
    for (const uint32_t offset : {0x9Cu, 0x80u, 0x94u, 0x98u}) put32(rdram, work + offset, 0xFFFFFFFFu);
    putFixed(rdram, kLastCreatedHandle, handle);
    const uint32_t references[9] = {0x171A50, 0x171C58, 0x171CC0, 0x171D28, 0x171D90,
                                    0x171AB8, 0x171B20, 0x171B88, 0x171BF0};
    for (uint32_t i = 0; i < 9; ++i) putFixed(rdram, kReferenceRecords + 4 * i, references[i]);
    put32(rdram, work + 0x114, get32(rdram, work + 0x110));
    ctx->setV0Signed(static_cast<int32_t>(get32(rdram, work + 0x110)));
}

void sceMpegDelete(uint8_t*, R5900Context* ctx, PS2Runtime* runtime) {
    const uint32_t handle = ctx->u32(kRegA0);
    HdFilm::requestStop();
    uint32_t block = 0;
    {
        std::lock_guard<std::mutex> lock(mpegStateLock());
        MpegModuleState& module = mpegModule();
        if (module.pacing.active && module.pacing.filmHandle == handle) logFilmStatistics("stopped before its end");
        eraseCallbackRegistrations(handle);
        module.decoders.erase(handle);
        if (const auto found = module.workBlocks.find(handle); found != module.workBlocks.end()) {
            block = found->second;
            module.workBlocks.erase(found);
        }
    }
    // The handle's guest block goes back to the heap, so repeated films do not drain it.
    if (block != 0 && runtime != nullptr) runtime->guestFree(block);
    wakeMpegWaiters(runtime, handle, -425);
    ctx->setV0(0);
}

void sceMpegInit(uint8_t*, R5900Context* ctx, PS2Runtime*) {
    {
        std::lock_guard<std::mutex> lock(mpegStateLock());
        MpegModuleState& module = mpegModule();
        // The stream counters outlive a new initialisation.
        const auto streamGeneration = module.streamGeneration;
        const auto bytesDelivered = module.bytesDelivered;
        const auto bytesConsumed = module.bytesConsumed;
        const auto streamEndReported = module.streamEndReported;
        const auto allStreamsEnded = module.allStreamsEnded;
        resetMpegStateLocked();
        module.streamGeneration = streamGeneration;
        module.bytesDelivered = bytesDelivered;
        module.bytesConsumed = bytesConsumed;
        module.streamEndReported = streamEndReported;
        module.allStreamsEnded = allStreamsEnded;
    }
    ctx->setV0(0);
}

void sceMpegReset(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
    const uint32_t handle = ctx->u32(kRegA0);
    {
        std::lock_guard<std::mutex> lock(mpegStateLock());
        // A reset handle's next film is timed from its own first picture, as
        // after a delete: its count, sound start and drift are not the old film's.
        FilmPacing& pacing = mpegModule().pacing;
        if (pacing.active && pacing.filmHandle == handle) logFilmStatistics("stopped before its end");
        MpegDecoderState& state = getMpegDecoder(handle);
        const bool ended = state.ended;
        const bool hasData = state.hasData;
        const uint64_t generation = state.generation;
        replaceWithFreshStateKeepingSize(state);
        if (ended) {
            state.ended = true;
            state.hasData = hasData;
            state.generation = generation;
        }
    }
    if (rdram == nullptr) return;
    const uint32_t work = get32(rdram, handle + 0x40);
    if (work == 0) return;
    for (const uint32_t offset : {0u, 4u, 8u}) put32(rdram, handle + offset, 0);
    for (const uint32_t offset : {0u, 4u, 8u}) put32(rdram, work + offset, 0);
    put32(rdram, work + 0x80, 0xFFFFFFFFu);
    put32(rdram, work + 0xAC, 0);
    putFixed(rdram, kResetWord, 0);
}

void sceMpegFlush(uint8_t*, R5900Context* ctx, PS2Runtime* runtime) {
    const uint32_t handle = ctx->u32(kRegA0);
    bool changed = false;
    bool ended = false;
    {
        std::lock_guard<std::mutex> lock(mpegStateLock());
        MpegDecoderState& state = getMpegDecoder(handle);
        if (state.codec) {
            const size_t queued = state.pictures.size();
            decodePendingPictures(*state.codec, state.pictures);
            changed = state.pictures.size() != queued;
        }
        ended = state.ended;
    }
    wakeAfterFeed(runtime, handle, changed, ended);
    ctx->setV0(0);
}

void sceMpegAddBs(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    const uint32_t handle = ctx->u32(kRegA0);
    const uint32_t address = ctx->u32(kRegA1);
    const uint32_t size = ctx->u32(kRegA2);
    uint32_t fed = 0;
    bool changed = false;
    bool ended = false;
    {
        std::lock_guard<std::mutex> lock(mpegStateLock());
        MpegDecoderState& state = getMpegDecoder(handle);
        const size_t queued = state.pictures.size();
        while (rdram != nullptr && fed < size) {
            const GuestPiece piece = guestPieceAt(rdram, address + fed, size - fed);
            if (piece.host == nullptr || piece.length == 0) break;
            if (piece.repeated) {
                feedRepeatedByte(state, *piece.host, piece.length);
            } else {
                feedInBoundedPieces(state, piece.host, piece.length);
            }
            fed += static_cast<uint32_t>(piece.length);
        }
        changed = state.pictures.size() != queued;
        ended = state.ended;
    }
    wakeAfterFeed(runtime, handle, changed, ended);
    ctx->setV0(fed);
}

void sceMpegIsEnd(uint8_t*, R5900Context* ctx, PS2Runtime* runtime) {
    const bool scheduled = runtime != nullptr && runtime->hasScheduler();
    const int64_t now = scheduled ? static_cast<int64_t>(runtime->scheduler().vsyncCount() << 32) : 0;
    answerFromState(ctx, [&](const MpegDecoderState& state) {
        return state.ended && state.pictures.empty() && (state.endTime == -1 || !scheduled || now >= state.endTime) ? 1
                                                                                                                   : 0;
    });
}

void sceMpegIsRefBuffEmpty(uint8_t*, R5900Context* ctx, PS2Runtime*) {
    answerFromState(ctx, [](const MpegDecoderState& state) { return state.pictures.empty() ? 1 : 0; });
}

void sceMpegClearRefBuff(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
    if (rdram != nullptr) {
        for (const uint32_t word : {0x171800u, 0x17180Cu, 0x171818u, 0x171804u, 0x171810u, 0x17181Cu}) {
            const uint32_t record = getFixed(rdram, word);
            if (record != 0) put32(rdram, record + 0x28, 0);
        }
    }
    ctx->setV0(1);
}

void sceMpegDispWidth(uint8_t*, R5900Context* ctx, PS2Runtime*) {
    answerFromState(ctx, [](const MpegDecoderState& state) { return state.width; });
}

void sceMpegDispHeight(uint8_t*, R5900Context* ctx, PS2Runtime*) {
    answerFromState(ctx, [](const MpegDecoderState& state) { return state.height; });
}

void sceMpegGetDecodeMode(uint8_t*, R5900Context* ctx, PS2Runtime*) {
    answerFromState(ctx, [](const MpegDecoderState& state) { return state.decodeMode; });
}

void sceMpegSetDecodeMode(uint8_t*, R5900Context* ctx, PS2Runtime*) {
    {
        std::lock_guard<std::mutex> lock(mpegStateLock());
        getMpegDecoder(ctx->u32(kRegA0)).decodeMode = ctx->s32(kRegA1);
    }
    ctx->setV0(0);
}

void sceMpegSetImageBuff(uint8_t*, R5900Context* ctx, PS2Runtime*) {
    {
        std::lock_guard<std::mutex> lock(mpegStateLock());
        getMpegDecoder(ctx->u32(kRegA0));
    }
    ctx->setV0(0);
}

// v0 = 0.
void sceMpegDispCenterOffX(uint8_t*, R5900Context* ctx, PS2Runtime*) { ctx->setV0(0); }
void sceMpegDispCenterOffY(uint8_t*, R5900Context* ctx, PS2Runtime*) { ctx->setV0(0); }
void sceMpegResetDefaultPtsGap(uint8_t*, R5900Context* ctx, PS2Runtime*) { ctx->setV0(0); }
void sceMpegSetDefaultPtsGap(uint8_t*, R5900Context* ctx, PS2Runtime*) { ctx->setV0(0); }

// Reported to the unimplemented-stub reporter under their own names.
VEK_REPORTING_HANDLER(sceMpegGetPictureRAW8)
VEK_REPORTING_HANDLER(sceMpegGetPictureRAW8xy)

}  // namespace ps2_stubs
