// The VIF1 worker: one host thread that takes VIF1 transfers, GIF (PATH3)
// transfers and frame ends from the game thread in queue order, runs them,
// and keeps the game thread at most two frames ahead. The thread is started
// by the first hand-off and joined by stopVifWorker, which the owner calls
// before the memory and the hooks the worker uses go away.

#include <chrono>
#include <cstring>
#include <stdexcept>
#include <system_error>

#include "vif/path.h"
#include "vif/gif_packet_queue.h"
#include "vif/worker_spike.h"
#include "platform/env_switch.h"
#include "platform/host_thread.h"
#include "runtime/guest_memory.h"
#include "runtime/timing_counters.h"
#include "runtime/timing_profiler.h"

namespace {

constexpr uint32_t kMaxFramesInFlight = 2;
constexpr auto kThrottleSlice = std::chrono::milliseconds(2);

bool vifSynchronous() {
    static const bool synchronous = platform::envExists("VEK_VIFSINCRONO");
    return synchronous;
}

// Copies a record's bytes out of guest memory, wrapping at the end of RDRAM
// or of the scratchpad; a record whose address does not translate stays empty.
void copyRecordBytes(GuestMemory& memory, DmaPendingTransfer& record) {
    uint32_t offset;
    try {
        offset = memory.translateAddress(record.address);
    } catch (const std::runtime_error&) {
        return;
    }
    const uint8_t* base = record.scratchpad ? memory.scratchpad : memory.rdram;
    const uint64_t size = record.scratchpad ? GuestMemory::kScratchpadSize : memory.rdramSize();
    if (base == nullptr || size == 0) return;
    record.data.assign(static_cast<size_t>(record.qwordCount) * 16, 0);
    uint64_t at = offset % size;
    size_t done = 0;
    while (done < record.data.size()) {
        const size_t piece = static_cast<size_t>(std::min<uint64_t>(record.data.size() - done, size - at));
        std::memcpy(record.data.data() + done, base + at, piece);
        done += piece;
        at = 0;
    }
}

uint64_t nowNs() { return TimingProfiler::monotonicNs(); }

}  // namespace

bool VifPath::handToVifWorker(std::vector<DmaPendingTransfer>& list, uint16_t flags) {
    if (vifSynchronous() || !GuestMemory::isEeThread()) return false;
    if (!memory.vifWorkerStarted_.load(std::memory_order_acquire)) {
        try {
            // The thread works on the memory, not on this view of it.
            memory.vifWorker_ = platform::HostThread([&memory = memory] { VifPath(memory).vifWorkerLoop(); });
        } catch (const std::system_error&) {
            throw std::runtime_error("thread constructor failed");
        }
        memory.vifWorkerStarted_.store(true, std::memory_order_release);
    }
    for (DmaPendingTransfer& record : list) {
        record.flags = flags;
        if (record.data.empty() && record.qwordCount != 0) copyRecordBytes(memory, record);
    }
    {
        std::lock_guard<std::mutex> lock(memory.vifWorkerMutex_);
        for (DmaPendingTransfer& record : list) {
            if (record.data.empty()) continue;  // left behind; its channel still ends
            memory.vu1Busy.fetch_add(1, std::memory_order_acq_rel);
            memory.vifWorkerQueue_.push_back(std::move(record));
        }
    }
    memory.vifWorkerWake_.notify_one();
    return true;
}

void VifPath::vifWorkerLoop() {
    platform::setCurrentThreadName("vek-vif1");
    // No processor of its own: bound to one, it waits behind whatever else
    // runs there; the scheduler places it, as it does the band workers.
    TimingProfiler& profiler = TimingProfiler::instance();
    const bool timing = profiler.enabled();
    VifWorkerSpikeLine spike;

    for (;;) {
        DmaPendingTransfer item;
        size_t stillQueued = 0;
        {
            std::unique_lock<std::mutex> lock(memory.vifWorkerMutex_);
            const uint64_t waitStart = timing ? nowNs() : 0;
            memory.vifWorkerWake_.wait(lock,
                                       [this] { return memory.vifWorkerStopping_ || !memory.vifWorkerQueue_.empty(); });
            if (timing) spike.addWaiting(nowNs() - waitStart);
            if (memory.vifWorkerStopping_) return;
            item = std::move(memory.vifWorkerQueue_.front());
            memory.vifWorkerQueue_.pop_front();
            stillQueued = memory.vifWorkerQueue_.size();
        }

        if (item.flags == DmaPendingTransfer::kFrameEndItem) {
            const uint64_t hookStart = timing ? nowNs() : 0;
            if (memory.frameEndCallback) memory.frameEndCallback();
            if (timing) {
                const uint64_t end = nowNs();
                spike.frameEnd(end, end - hookStart, stillQueued, profiler);
            }
            memory.framesInFlight.fetch_sub(1, std::memory_order_acq_rel);
            memory.vu1Busy.fetch_sub(1, std::memory_order_acq_rel);
            if (memory.throttleWaiter_.load(std::memory_order_acquire) != 0) {
                std::lock_guard<std::mutex> lock(memory.throttleMutex_);
                memory.throttleWake_.notify_all();
            }
            continue;
        }

        const uint32_t length = static_cast<uint32_t>(item.data.size());
        if (item.flags == DmaPendingTransfer::kGifItem) {
            memory.gifCopyCount.fetch_add(1, std::memory_order_relaxed);
            submitGifPacket(3, item.data.data(), length, false, false);
        } else {
            processVif1(item.data.data(), item.data.size());
        }
        if (memory.gifPacketQueue != nullptr) memory.gifPacketQueue->flush();
        if (timing) spike.addTransfer(length);
        item.data = {};
        memory.vu1Busy.fetch_sub(1, std::memory_order_acq_rel);
    }
}

void VifPath::signalFrameEnd() {
    if (!memory.frameEndCallback) return;
    if (!GuestMemory::isEeThread() || !memory.vifWorkerStarted_.load(std::memory_order_acquire)) {
        memory.waitVu1Idle();
        memory.frameEndCallback();
        return;
    }
    if (memory.framesInFlight.load(std::memory_order_acquire) >= kMaxFramesInFlight) {
        const auto started = std::chrono::steady_clock::now();
        {
            std::unique_lock<std::mutex> lock(memory.throttleMutex_);
            memory.throttleWaiter_.store(1, std::memory_order_release);
            while (memory.framesInFlight.load(std::memory_order_acquire) >= kMaxFramesInFlight) {
                memory.throttleWake_.wait_for(lock, kThrottleSlice);
            }
            memory.throttleWaiter_.store(0, std::memory_order_release);
        }
        const auto waited = std::chrono::steady_clock::now() - started;
        timingCounters().pacingMicros.fetch_add(
            static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(waited).count()),
            std::memory_order_relaxed);
    }
    memory.framesInFlight.fetch_add(1, std::memory_order_acq_rel);
    memory.vu1Busy.fetch_add(1, std::memory_order_acq_rel);
    {
        std::lock_guard<std::mutex> lock(memory.vifWorkerMutex_);
        DmaPendingTransfer frameEnd;
        frameEnd.flags = DmaPendingTransfer::kFrameEndItem;
        memory.vifWorkerQueue_.push_back(std::move(frameEnd));
    }
    memory.vifWorkerWake_.notify_one();
}
