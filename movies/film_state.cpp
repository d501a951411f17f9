/*
 * Keeps the film state in step with the CD stream: a start resets every open handle, reads add
 * bytes and mark the end, and new data ends the streams and wakes waiting threads. The stream
 * hooks change shared state under mpegStateLock, while the wake function sits in an atomic of its
 * own.
 */
#include "movies/film_state.h"

#include <atomic>
#include <mutex>
#include <vector>

#include "movies/film_pacing.h"
#include "movies/mpeg_state.h"
#include "movies/pss_demux.h"

namespace ps2_stubs {

namespace {
std::atomic<MpegWaiterWake> waiterWake{nullptr};
}

void installMpegWaiterWake(MpegWaiterWake wake) { waiterWake.store(wake); }

void wakeMpegWaiters(PS2Runtime* runtime, uint32_t handle, int32_t result) {
    const MpegWaiterWake wake = waiterWake.load();
    // Does nothing until a wake function is installed, or when no runtime is given.
    if (runtime != nullptr && wake != nullptr) wake(*runtime, handle, result);
}

void onCdStreamStart(PS2Runtime*) {
    std::lock_guard<std::mutex> lock(mpegStateLock());
    MpegModuleState& module = mpegModule();
    ++module.streamGeneration;
    module.bytesDelivered = 0;
    module.bytesConsumed = 0;
    module.streamEndReported = false;
    module.allStreamsEnded = false;
    // Every handle starts over, so the timed film ends here: the next film's
    // pictures are counted and set against the sound from their own start.
    logFilmStatistics("stopped before its end");
    for (auto& [handle, state] : module.decoders) replaceWithFreshStateKeepingSize(state);
}

void onCdStreamRead(uint32_t bytes, bool atEnd) {
    std::lock_guard<std::mutex> lock(mpegStateLock());
    MpegModuleState& module = mpegModule();
    module.bytesDelivered += bytes;
    if (atEnd) module.streamEndReported = true;
}

void onCdStreamData(PS2Runtime* runtime) {
    std::vector<uint32_t> handles;
    {
        std::lock_guard<std::mutex> lock(mpegStateLock());
        bool endedSomething = false;
        // Handles are collected under the lock and woken after its release, so the wake function
        // may take that lock itself.
        handles = endAllStreams(endedSomething);
    }
    for (const uint32_t handle : handles) wakeMpegWaiters(runtime, handle, 0);
}

}  // namespace ps2_stubs
