// EE kernel semaphores: a count bounded by a maximum and a first-in-first-out
// queue of the threads waiting for a unit.

#include <stdexcept>

#include "kernel/ee_scheduler.h"
#include "kernel/kernel_error_codes.h"
#include "kernel/kernel_object_ids.h"
#include "kernel/kernel_object_waiters.h"

// Points into the semaphore table, so the result must not be used after deleteSema has erased the
// id.
EeSemaphore* EeScheduler::findSema(int32_t id) {
    const auto it = objects_.semaphores.find(id);
    return it != objects_.semaphores.end() ? &it->second : nullptr;
}

int32_t EeScheduler::createSema(int32_t initialCount, int32_t maxCount, uint32_t attributes, uint32_t option) {
    // Accepts 0 <= initialCount <= maxCount with a maximum of at least 1: (0, 1) passes, while (0,
    // 0) and (3, 2) are refused.
    if (maxCount < initialCount || initialCount < 0 || maxCount < 1) return kernel_error::kGeneral;
    const int32_t id = allocateKernelObjectId(objects_.semaphores, objects_.nextSemaphoreId);
    // A negative result is the allocator's error; returning it here keeps a failed call from
    // adding an entry.
    if (id < 0) return id;
    EeSemaphore& sema = objects_.semaphores[id];
    sema.id = id;
    sema.count = initialCount;
    sema.maxCount = maxCount;
    sema.initialCount = initialCount;
    sema.attributes = attributes;
    sema.option = option;
    publishSnapshot();
    return id;
}

int32_t EeScheduler::deleteSema(int32_t id, bool interruptContext) {
    const auto it = objects_.semaphores.find(id);
    if (it == objects_.semaphores.end()) return kernel_error::kUnknownSemaphore;
    // The queue is moved out because erase destroys the semaphore that owns it. The id is gone
    // before the first waiter is released, so a lookup during the release no longer finds it.
    const std::deque<int32_t> waiters = std::move(it->second.waiters);
    objects_.semaphores.erase(it);
    releaseAllWaiters(*this, waiters, EeWaitKind::Semaphore, id, kernel_error::kObjectDeleted, interruptContext);
    publishSnapshot();
    return id;
}

int32_t EeScheduler::signalSema(int32_t id, bool interruptContext) {
    EeSemaphore* sema = findSema(id);
    if (sema == nullptr) return kernel_error::kUnknownSemaphore;
    // Entries whose thread no longer waits on this semaphore are dropped on the way: with 7 and 9
    // queued and 7 no longer waiting, 9 gets the unit. If none is left, the unit is counted below.
    while (!sema->waiters.empty()) {
        const int32_t waiterId = sema->waiters.front();
        sema->waiters.pop_front();
        if (EeThread* waiter = queuedWaiter(*this, waiterId, EeWaitKind::Semaphore, id)) {
            // The unit goes straight to the first waiter; the count stays.
            releaseWait(*waiter, id, interruptContext);
            publishSnapshot();
            return id;
        }
    }
    // Checked after the queue, so the maximum limits stored units and does not stop a handover to
    // a waiter.
    if (sema->count >= sema->maxCount) return kernel_error::kSemaphoreOverflow;
    ++sema->count;
    publishSnapshot();
    return id;
}

int32_t EeScheduler::pollSema(int32_t id) {
    EeSemaphore* sema = findSema(id);
    if (sema == nullptr) return kernel_error::kUnknownSemaphore;
    if (sema->count <= 0) return kernel_error::kSemaphoreZero;
    --sema->count;
    publishSnapshot();
    return id;
}

// With one unit free, the first call takes it and returns the id; a second call queues its thread.
int32_t EeScheduler::waitSema(int32_t id) {
    EeSemaphore* sema = findSema(id);
    if (sema == nullptr) return kernel_error::kUnknownSemaphore;
    if (sema->count > 0) {
        --sema->count;
        publishSnapshot();
        return id;
    }
    // Thrown before the push, so a failed call leaves no entry in the queue.
    if (currentThread() == nullptr) throw std::logic_error("EE semaphore wait without a current guest thread");
    // Must precede blockCurrent, which does not return here; signalSema finds the thread through
    // this entry.
    sema->waiters.push_back(currentId_);
    blockCurrent(EeWaitRecord{EeWaitKind::Semaphore, SemaWait{static_cast<uint32_t>(id)}, WaitContinuation{}});
}
