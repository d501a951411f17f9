// sceMpegGetPicture: the choice of the picture is the film state's
// (movies/film_pacing.h); this handler carries out what the choice asks of
// the game thread: the no-data callback as a nested guest call, the wait for
// pictures, or the guest words and the picture written into the game's buffer.

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "kernel/ee_scheduler.h"
#include "kernel/guest_invocation.h"
#include "movies/film_pacing.h"
#include "movies/hd_film.h"
#include "movies/mpeg_handlers.h"
#include "movies/mpeg_state.h"
#include "movies/picture_layout.h"
#include "runtime/ps2_runtime.h"
#include "runtime/r5900_context.h"
#include "stubs/mpeg_guest_words.h"

namespace ps2_stubs {

namespace {

constexpr uint32_t kCallbackRecordBytes = 32;
constexpr uint32_t kMpegWaitId = 1;
constexpr uint32_t kPictureLines = 16;

// The port's count of film picture calls, when it installed one.
std::atomic<void (*)()> filmPictureCounter{nullptr};

void writeGuestWords(uint8_t* rdram, uint32_t handle, uint32_t buffer, uint32_t size, const PictureChoice& choice) {
    if (rdram == nullptr) return;
    mpeg_words::put32(rdram, handle + 0, static_cast<uint32_t>(choice.width));
    mpeg_words::put32(rdram, handle + 4, static_cast<uint32_t>(choice.height));
    mpeg_words::put32(rdram, handle + 8, choice.index);
    const uint32_t work = mpeg_words::get32(rdram, handle + 0x40);
    mpeg_words::put32(rdram, work + 0, choice.filmEnded ? 1 : 0);
    mpeg_words::put32(rdram, work + 0xB0, 1);
    mpeg_words::put32(rdram, work + 0xD8, (buffer & 0x0FFFFFFF) | 0x20000000);
    mpeg_words::put64(rdram, work + 0xDC, 0);
    mpeg_words::put32(rdram, work + 0xE4, size);
}

// The game gives the buffer's size in 1,024-byte macroblocks; a picture that
// needs more is not written, so a larger film cannot overrun guest memory.
bool fitsTheBuffer(int32_t width, int32_t height, uint32_t macroblocks) {
    const uint32_t needed = guestPictureMacroblocks(width, height);
    if (needed <= macroblocks) return true;
    static std::atomic<uint32_t> lines{0};
    if (lines.fetch_add(1) < kPictureLines) {
        std::fprintf(stderr, "[MPEG] picture %dx%d needs %u macroblocks, the game's buffer holds %u: not written\n",
                     width, height, needed, macroblocks);
    }
    return false;
}

uint32_t filmNumberByte(uint8_t* rdram) {
    return rdram != nullptr ? rdram[HdFilm::filmNumberAddress()] : 0xFFFFFFFFu;
}


// The call after its count; without a callback when its record could not be had.
void takePicture(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime, bool callbackSkipped) {
    const uint32_t handle = ctx->u32(kRegA0);
    const uint32_t buffer = ctx->u32(kRegA1);
    const uint32_t size = ctx->u32(kRegA2);
    const bool nested = runtime != nullptr && runtime->hasScheduler() && runtime->scheduler().currentThread() != nullptr;

    PictureRequest request;
    request.handle = handle;
    request.vsyncCount = runtime != nullptr && runtime->hasScheduler() ? runtime->scheduler().vsyncCount() : 0;
    request.filmNumber = HdFilm::lastStreamSector();
    request.rdram = rdram;
    request.runtime = runtime;
    request.canCallBack = nested && !callbackSkipped;
    request.canWait = nested;
    request.countPoll = !callbackSkipped;
    PictureChoice choice = chooseMpegPicture(request);

    switch (choice.step) {
        case PictureStep::NoDataCallback:
            return invokeNoDataCallback(rdram, ctx, runtime, handle, choice.callback.function,
                                        choice.callback.argument);
        case PictureStep::Wait: {
            EeScheduler& scheduler = runtime->scheduler();
            ctx->pc = ctx->u32(kRegRa);
            scheduler.waitExternal(EeWaitKind::Mpeg, kMpegWaitId, handle, [rdram, runtime](R5900Context& resumed) {
                // A negative result (-425 from sceMpegDelete) is the call's answer as it stands.
                if (resumed.s32(kRegV0) >= 0) sceMpegGetPicture(rdram, &resumed, runtime);
            });
        }
        case PictureStep::NoPicture:
            writeGuestWords(rdram, handle, buffer, size, choice);
            if (choice.filmEnded) HdFilm::requestStop();
            if (choice.neverHandedOut && buffer != 0 && rdram != nullptr) {
                const int32_t width = choice.width != 0 ? choice.width : 320;
                const int32_t height = choice.height != 0 ? choice.height : 240;
                if (fitsTheBuffer(width, height, size)) writeGuestPicture(rdram, buffer, width, height, nullptr);
            }
            ctx->setV0(0);
            return;
        case PictureStep::Picture:
            break;
    }
    writeGuestWords(rdram, handle, buffer, size, choice);
    HdFilm::onFilmPicture(choice.index, choice.picture.pts, filmNumberByte(rdram));
    const MpegPicture& picture = choice.picture;
    if (rdram != nullptr && buffer != 0 && !picture.pixels.empty() && picture.width > 0 && picture.height > 0 &&
        fitsTheBuffer(picture.width, picture.height, size)) {
        writeGuestPicture(rdram, buffer, picture.width, picture.height, picture.pixels.data());
    }
    keepLastShownPicture(handle, std::move(choice.picture));
    ctx->setV0(0);
}

}  // namespace

void installFilmPictureCounter(void (*count)()) { filmPictureCounter.store(count); }

void sceMpegGetPicture(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    if (void (*count)() = filmPictureCounter.load()) count();
    takePicture(rdram, ctx, runtime, false);
}

void invokeNoDataCallback(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime, uint32_t handle,
                          uint32_t function, uint32_t argument) {
    const uint32_t record = runtime->guestMalloc(kCallbackRecordBytes, 16);
    if (record == 0) {
        // As a stream callback without its record: skipped, and the call goes on without it.
        return takePicture(rdram, ctx, runtime, true);
    }
    if (uint8_t* host = rdram != nullptr ? guest_range::guestRangeToHost(rdram, record, kCallbackRecordBytes)
                                         : nullptr) {
        std::memset(host, 0, kCallbackRecordBytes);
        host[0] = 1;
    }
    EeScheduler& scheduler = runtime->scheduler();
    scheduler.ensureCurrentThread(*ctx, rdram);
    ctx->pc = ctx->u32(kRegRa);
    GuestInvocation invocation;
    invocation.kind = GuestInvocationKind::MpegCallback;
    invocation.context = *ctx;
    invocation.context.pc = function;
    mpeg_words::setLow64(invocation.context, kRegA0, handle);
    mpeg_words::setLow64(invocation.context, kRegA1, record);
    mpeg_words::setLow64(invocation.context, kRegA2, argument);
    for (const int reg : {kRegA3, kRegSp, kRegRa}) invocation.context.gpr[reg].u64[0] = 0;
    invocation.completion = [rdram, runtime, record](const R5900Context&, R5900Context& caller) {
        runtime->guestFree(record);
        sceMpegGetPicture(rdram, &caller, runtime);
    };
    scheduler.invokeNested(std::move(invocation));
}

}  // namespace ps2_stubs
