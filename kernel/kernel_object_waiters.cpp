/*
 * Treats the ids in a wait queue as hints: each is checked against the thread's present state,
 * wait kind and object before use, so an id whose thread is gone, awake or waiting elsewhere is
 * passed over.
 */
#include "kernel/kernel_object_waiters.h"

#include "kernel/ee_scheduler.h"

EeThread* queuedWaiter(EeScheduler& scheduler, int32_t threadId, EeWaitKind kind, int32_t objectId) {
    EeThread* thread = scheduler.findThread(threadId);
    if (thread == nullptr || !isWaitingState(thread->state) || thread->wait.kind != kind) return nullptr;
    return thread->wait.objectId() == static_cast<uint32_t>(objectId) ? thread : nullptr;
}

void releaseAllWaiters(EeScheduler& scheduler, const std::deque<int32_t>& waiters, EeWaitKind kind,
                       int32_t objectId, int32_t result, bool interruptContext) {
    for (const int32_t id : waiters) {
        if (EeThread* thread = queuedWaiter(scheduler, id, kind, objectId)) {
            scheduler.releaseWait(*thread, result, interruptContext);
        }
    }
}
