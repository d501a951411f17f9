#pragma once
// The threads queued on a semaphore or event flag, looked up and released.

#include <cstdint>
#include <deque>

#include "kernel/ee_thread.h"

class EeScheduler;

// The thread of the id when it still waits with that kind on that object;
// null for an id that no longer does.
EeThread* queuedWaiter(EeScheduler& scheduler, int32_t threadId, EeWaitKind kind, int32_t objectId);

// Releases every thread of the queue still waiting there, in queue order,
// with the result; used when the object is deleted.
void releaseAllWaiters(EeScheduler& scheduler, const std::deque<int32_t>& waiters, EeWaitKind kind,
                       int32_t objectId, int32_t result, bool interruptContext);
