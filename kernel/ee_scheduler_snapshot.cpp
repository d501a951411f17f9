// The published copy of the scheduler's state. Requests are cheap; only every
// 256th builds a copy, so the copying and sorting stay rare.

#include <algorithm>
#include <iterator>

#include "kernel/ee_scheduler.h"
#include "runtime/ps2_runtime.h"

void EeScheduler::publishSnapshot() {
    // The count is the game thread's own: a kernel call pays no atomic for it.
    if ((++snapshotRequests_ & 0xFF) != 0) return;
    buildSnapshot();
}

void EeScheduler::setSnapshotIoRegisters(const std::vector<uint32_t>& addresses) {
    std::lock_guard<std::mutex> lock(snapshotMutex_);
    snapshotIoAddresses_ = addresses;
}

EeSchedulerSnapshot EeScheduler::snapshot() const {
    std::lock_guard<std::mutex> lock(snapshotMutex_);
    return snapshot_;
}

void EeScheduler::buildSnapshot() {
    EeSchedulerSnapshot built;
    built.generation = ++snapshotGeneration_;
    built.clock = clock_.cycles;
    built.sliceEnd = sliceEnd_;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        built.nextEventCycle = nextEventCycle_;
    }
    built.currentThreadId = currentId_;
    // The game thread writes the main context; this copy is its own.
    const R5900Context& main = runtime_.mainContext;
    std::copy(std::begin(main.gpr), std::end(main.gpr), built.mainGpr.begin());
    std::copy(std::begin(main.cop0), std::end(main.cop0), built.mainCop0.begin());
    // The register table belongs to the game thread, which is this one.
    {
        std::lock_guard<std::mutex> lock(snapshotMutex_);
        built.ioRegisterAddresses = snapshotIoAddresses_;
    }
    built.ioRegisterValues.reserve(built.ioRegisterAddresses.size());
    for (uint32_t address : built.ioRegisterAddresses) {
        built.ioRegisterValues.push_back(runtime_.memory.readIORegister(address));
    }

    built.threads.reserve(threads_.size());
    for (const auto& [id, thread] : threads_) {
        if (id < 0) continue;  // invocation threads are left out
        const R5900Context& ctx = thread.activeContext();
        EeThreadSnapshotEntry entry;
        entry.id = id;
        entry.pc = ctx.pc;
        entry.ra = ctx.u32(kRegRa);
        entry.sp = ctx.u32(kRegSp);
        entry.gp = ctx.u32(kRegGp);
        entry.entry = thread.entry;
        entry.stack = thread.stack;
        entry.stackSize = thread.stackSize;
        entry.recordGp = thread.gp;
        entry.initialPriority = thread.initialPriority;
        entry.currentPriority = thread.currentPriority;
        entry.state = static_cast<uint8_t>(thread.state);
        entry.waitKind = static_cast<uint8_t>(thread.wait.kind);
        entry.waitObjectId = thread.wait.objectId();
        entry.suspendCount = thread.suspendCount;
        entry.wakeupCount = thread.wakeupCount;
        entry.frameCount = static_cast<uint32_t>(thread.frames.size());
        built.threads.push_back(entry);
    }
    for (const auto& [id, sema] : objects_.semaphores) {
        built.semaphores.push_back(
            EeSemaphoreSnapshotEntry{id, sema.count, sema.maxCount, static_cast<uint32_t>(sema.waiters.size())});
    }
    for (const auto& [id, flag] : objects_.eventFlags) {
        built.eventFlags.push_back(EeEventFlagSnapshotEntry{id, flag.currentBits, flag.initialBits, flag.attributes,
                                                            static_cast<uint32_t>(flag.waiters.size())});
    }
    const auto byId = [](const auto& a, const auto& b) { return a.id < b.id; };
    std::sort(built.threads.begin(), built.threads.end(), byId);
    std::sort(built.semaphores.begin(), built.semaphores.end(), byId);
    std::sort(built.eventFlags.begin(), built.eventFlags.end(), byId);

    std::lock_guard<std::mutex> lock(snapshotMutex_);
    snapshot_ = std::move(built);
}
