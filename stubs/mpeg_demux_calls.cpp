// sceMpegDemuxPss, sceMpegDemuxPssRing and the callback registrations: the
// PSS data is taken under the film-state lock, then the waiting threads are
// woken and the stream callbacks run as nested guest calls, one after the
// other, each with a 32-byte record from the guest heap.

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "kernel/ee_scheduler.h"
#include "kernel/guest_invocation.h"
#include "movies/film_state.h"
#include "movies/mpeg_handlers.h"
#include "movies/mpeg_state.h"
#include "movies/pss_demux.h"
#include "runtime/ps2_runtime.h"
#include "runtime/r5900_context.h"
#include "stubs/mpeg_guest_words.h"

namespace ps2_stubs {

namespace {

constexpr uint32_t kCallbackRecordBytes = 32;
constexpr uint32_t kRingLimit = 0x2000000;

// One prepared stream callback: the record and the context it runs on.
struct StreamCall {
    // Guest address of the record. It belongs to the call until the completion frees it.
    uint32_t record = 0;
    R5900Context context;
};
struct StreamCallChain {
    PS2Runtime* runtime = nullptr;
    std::vector<StreamCall> calls;
};

// Builds the invocation for one entry of the chain. Its completion starts the next entry, so
// callbacks never overlap: with three calls, 0 starts 1, 1 starts 2, and 2 finds no successor and
// ends the chain.
GuestInvocation streamCallInvocation(const std::shared_ptr<StreamCallChain>& chain, size_t index) {
    GuestInvocation invocation;
    // Kind 3, the kind of the nested calls that answer for a library.
    invocation.kind = GuestInvocationKind::SifRpcFunction;
    invocation.context = chain->calls[index].context;
    // The chain holds only plain data, so the completions keep it alive without a cycle.
    invocation.completion = [chain, index](const R5900Context&, R5900Context&) {
        // The callback has returned by now, so its record can go back to the heap before the next
        // one starts.
        chain->runtime->guestFree(chain->calls[index].record);
        if (index + 1 < chain->calls.size()) {
            chain->runtime->scheduler().invokeNested(streamCallInvocation(chain, index + 1));
        }
    };
    return invocation;
}

// Fills all 32 bytes: kind at 0, zero at 4, address at 8, length at 12, pts at 16 and dts at 24.
// The host pointer must cover the whole record.
void putRecord(uint8_t* host, uint32_t kind, uint32_t address, uint32_t length, int64_t pts, int64_t dts) {
    const uint32_t words[4] = {kind, 0, address, length};
    std::memcpy(host, words, sizeof(words));
    std::memcpy(host + 16, &pts, 8);
    std::memcpy(host + 24, &dts, 8);
}

// Takes the data under the lock, wakes the waiters, answers v0 and runs the callbacks.
template <typename Take>
void demuxHandler(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime, bool endedLessOne, Take take) {
    const uint32_t handle = ctx->u32(kRegA0);
    std::vector<MpegStreamCallbackEvent> events;
    std::vector<uint32_t> endedHandles;
    bool endedSomething = false;
    bool queueChanged = false;
    uint32_t result = 0;
    {
        // The lock must be released before callbacks are dispatched, since a callback may call a
        // handler such as sceMpegAddCallback that takes the same mutex.
        std::lock_guard<std::mutex> lock(mpegStateLock());
        MpegModuleState& module = mpegModule();
        MpegDecoderState& state = getMpegDecoder(handle);
        const size_t queued = state.pictures.size();
        const uint32_t taken = take(state, events);
        // Counted before the end test, so the call that consumes the last delivered bytes is also
        // the one that ends the streams.
        module.bytesConsumed += taken;
        if (module.streamEndReported && module.bytesConsumed >= module.bytesDelivered) {
            endedHandles = endAllStreams(endedSomething);
        }
        // With endedLessOne, an ended stream reports one byte less than was taken, for example
        // 2047 for 2048. Zero stays zero, as subtracting from it would wrap to 0xFFFFFFFF. The
        // ended flag is read after the end test above.
        result = endedLessOne && taken != 0 && state.ended ? taken - 1 : taken;
        queueChanged = state.pictures.size() != queued;
    }
    const bool listed = std::find(endedHandles.begin(), endedHandles.end(), handle) != endedHandles.end();
    // The calling handle is woken here at most once, for any of the three reasons; the loop below
    // skips it.
    if (queueChanged || endedSomething || listed) wakeMpegWaiters(runtime, handle, 0);
    for (const uint32_t other : endedHandles) {
        if (other != handle) wakeMpegWaiters(runtime, other, 0);
    }
    // Must come before the dispatch, which copies this context for the callbacks and hands control
    // to the scheduler.
    ctx->setV0(result);
    dispatchStreamCallbacks(rdram, ctx, runtime, events);
}

}  // namespace

void dispatchStreamCallbacks(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime,
                             const std::vector<MpegStreamCallbackEvent>& events) {
    // Without a scheduler or any events, nothing is allocated and the caller's pc stays as it is.
    if (rdram == nullptr || ctx == nullptr || runtime == nullptr || events.empty() || !runtime->hasScheduler()) return;
    auto chain = std::make_shared<StreamCallChain>();
    chain->runtime = runtime;
    for (const MpegStreamCallbackEvent& event : events) {
        for (const MpegRegisteredCallback& registration : event.registrations) {
            // Tested before the allocation, so a skipped registration leaves no record to free.
            if (registration.function == 0 || !runtime->hasGuestFunction(registration.function)) continue;
            const uint32_t record = runtime->guestMalloc(kCallbackRecordBytes, 16);
            // A failed allocation drops this one callback; the others still run.
            if (record == 0) continue;
            uint8_t* host = guest_range::guestRangeToHost(rdram, record, kCallbackRecordBytes);
            if (host == nullptr) {
                // This record never enters the chain, so no completion would free it.
                runtime->guestFree(record);
                continue;
            }
            putRecord(host, event.kind, event.address, event.length, event.pts, event.dts);
            StreamCall call;
            call.record = record;
            // Each callback starts from the caller's registers, not from what the previous
            // callback left behind.
            call.context = *ctx;
            call.context.pc = registration.function;
            mpeg_words::setLow64(call.context, kRegA0, event.handle);
            mpeg_words::setLow64(call.context, kRegA1, record);
            mpeg_words::setLow64(call.context, kRegA2, registration.argument);
            for (const int reg : {kRegA3, kRegSp, kRegRa}) call.context.gpr[reg].u64[0] = 0;
            chain->calls.push_back(call);
        }
    }
    // Entry 0 must exist for the first invocation below.
    if (chain->calls.empty()) return;
    EeScheduler& scheduler = runtime->scheduler();
    scheduler.ensureCurrentThread(*ctx, rdram);
    ctx->pc = ctx->u32(kRegRa);  // where the game's thread goes on after the last callback
    // Only the first call is started here; the completions start the rest.
    scheduler.invokeNested(streamCallInvocation(chain, 0));
}

// Passes true for endedLessOne, unlike the ring variant, so the reduced count applies here.
void sceMpegDemuxPss(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    const uint32_t address = ctx->u32(kRegA1);
    const uint32_t size = ctx->u32(kRegA2);
    const uint32_t handle = ctx->u32(kRegA0);
    demuxHandler(rdram, ctx, runtime, true, [&](MpegDecoderState& state, std::vector<MpegStreamCallbackEvent>& events) {
        return demuxPssPackets(handle, state, rdram, address, size, events);
    });
}

void sceMpegDemuxPssRing(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    const uint32_t handle = ctx->u32(kRegA0);
    const uint32_t read = ctx->u32(kRegA1);
    const uint32_t size = ctx->u32(kRegA2);
    const uint32_t ringStart = ctx->u32(kRegA3);
    uint32_t ringSize = ctx->u32(kRegT0);
    // A zero in t0 counts as not given, and the size is then read from the stack.
    if (ringSize == 0) ringSize = mpeg_words::stackArgument(rdram, ctx);
    demuxHandler(rdram, ctx, runtime, false, [&](MpegDecoderState& state, std::vector<MpegStreamCallbackEvent>& events) {
        if (size == 0) return 0u;
        if (ringStart == 0 || ringSize == 0 || ringSize > kRingLimit) {
            return demuxPssPackets(handle, state, rdram, read, size, events);
        }
        // The mask drops address bits above 32 MB, so a mirrored address still lands in the ring:
        // start 0x100000 and read 0x20100800 give offset 0x800. A read just below the start gives
        // a huge offset, which normally fails the range test and is handled as linear data.
        const uint32_t offset = (read - ringStart) & (kRingLimit - 1);
        if (offset >= ringSize) return demuxPssPackets(handle, state, rdram, read, size, events);
        // Bytes up to the ring's end. With ring size 0x8000, offset 0x7000 and size 0x3000, this
        // is 0x1000, and the other 0x2000 come from the ring's start.
        const uint32_t first = std::min(ringSize - offset, size);
        uint32_t taken = demuxPssPackets(handle, state, rdram, read, first, events);
        // The wrapped part is read only when the first was taken completely. Otherwise the total
        // would count bytes beyond a gap, and the caller could not advance its read position by
        // it.
        if (size > first && taken == first) taken += demuxPssPackets(handle, state, rdram, ringStart, size - first, events);
        return taken;
    });
}

void sceMpegAddCallback(uint8_t*, R5900Context* ctx, PS2Runtime*) {
    MpegRegisteredCallback registration;
    registration.type = ctx->s32(kRegA1);
    registration.function = ctx->u32(kRegA2);
    registration.argument = ctx->u32(kRegA3);
    // Held until the function returns, so it covers the registration whose result goes into v0.
    std::lock_guard<std::mutex> lock(mpegStateLock());
    ctx->setV0(addCallbackRegistration(ctx->u32(kRegA0), registration));
}

void sceMpegAddStrCallback(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
    MpegRegisteredCallback registration;
    registration.type = ctx->s32(kRegA1);
    registration.channel = ctx->s32(kRegA2);
    registration.function = ctx->u32(kRegA3);
    // As with the ring size, a zero in t0 makes the stack supply the argument.
    registration.argument = ctx->u32(kRegT0) != 0 ? ctx->u32(kRegT0) : mpeg_words::stackArgument(rdram, ctx);
    // Marks the entry as a stream registration; sceMpegAddCallback leaves this field and the
    // channel at their defaults.
    registration.stream = true;
    {
        std::lock_guard<std::mutex> lock(mpegStateLock());
        addCallbackRegistration(ctx->u32(kRegA0), registration);
    }
    // The registration's result is not passed on here, unlike in sceMpegAddCallback.
    ctx->setV0(0);
}

}  // namespace ps2_stubs
