// The scheduling primitives every kernel call uses: readying, preemption,
// blocking, releasing a wait, retiring a thread, and the transfer that unwinds
// the host stack to the dispatch loop.

#include <stdexcept>

#include "kernel/ee_scheduler.h"
#include "runtime/timing_counters.h"

// The id is copied first because thread must not be read after the move. A duplicate id throws and
// leaves the existing entry in place. current_ caches the address of the entry for currentId_, so
// inserting that id has to refresh it.
EeThread& EeScheduler::insertThread(EeThread&& thread) {
    const int32_t id = thread.id;
    const auto [it, inserted] = threads_.emplace(id, std::move(thread));
    if (!inserted) throw std::logic_error("EE thread id already in use");
    if (id == currentId_) current_ = &it->second;
    return it->second;
}

void EeScheduler::makeReady(EeThread& thread, bool front) {
    thread.state = EeThreadState::Ready;
    if (front) {
        readyLevels_.pushFront(thread.currentPriority, thread.id);
    } else {
        readyLevels_.pushBack(thread.currentPriority, thread.id);
    }
}

void EeScheduler::giveUpCurrent(bool front) {
    if (EeThread* current = currentThread()) {
        // Only a thread still marked Running is queued; one whose state was already changed keeps
        // it and merely stops being current.
        if (current->state == EeThreadState::Running) makeReady(*current, front);
        setCurrentId(0);
    }
}

// A smaller number wins and a tie does not preempt: with the current thread at 40, a readied
// thread at 39 sets switchPending_ and one at 40 does not. The switch itself is not made here.
void EeScheduler::checkPreemption(EeThread& readied, bool force) {
    const EeThread* current = currentThread();
    if (current == nullptr || readied.currentPriority >= current->currentPriority) return;
    switchPending_ = true;
    if (force || inInterruptHandler_) clock_.wake.store(true, std::memory_order_relaxed);
}

// Queues the preempted thread at the front of its level, ahead of equals already waiting there.
// Ends in a throw, so nothing after a call to it runs.
void EeScheduler::switchNow() {
    giveUpCurrent(true);
    switchPending_ = false;
    preempted_ = false;
    publishSnapshot();
    throwTransfer();
}

void EeScheduler::blockCurrent(EeWaitRecord wait) {
    EeThread* current = currentThread();
    if (current == nullptr) throw std::logic_error("EE wait requested without a current guest thread");
    // The record and state must be stored before the throw, because control does not come back
    // here.
    current->wait = std::move(wait);
    current->state = current->suspendCount != 0 ? EeThreadState::WaitingSuspended : EeThreadState::Waiting;
    setCurrentId(0);
    publishSnapshot();
    throwTransfer();
}

void EeScheduler::releaseWait(EeThread& thread, int32_t result, bool force) {
    // Moved out before clear(), which resets the whole record, continuation included.
    WaitContinuation continuation = std::move(thread.wait.continuation);
    thread.wait.clear();
    thread.activeContext().setReg32(kRegV0, result);
    thread.resumeContinuation = std::move(continuation);
    // A suspended thread stays out of the ready levels; its result and continuation are already
    // stored for when it is resumed.
    if (thread.suspendCount != 0) {
        thread.state = EeThreadState::Suspended;
        return;
    }
    makeReady(thread, false);
    checkPreemption(thread, force);
}

void EeScheduler::removeFromWaitQueue(EeThread& thread) {
    // Read before clear() at the end, which would turn the id into 0.
    const uint32_t objectId = thread.wait.objectId();
    if (thread.wait.kind == EeWaitKind::Semaphore) {
        const auto it = objects_.semaphores.find(static_cast<int32_t>(objectId));
        if (it != objects_.semaphores.end()) std::erase(it->second.waiters, thread.id);
    } else if (thread.wait.kind == EeWaitKind::EventFlag) {
        const auto it = objects_.eventFlags.find(static_cast<int32_t>(objectId));
        if (it != objects_.eventFlags.end()) std::erase(it->second.waiters, thread.id);
    }
    thread.wait.clear();
}

void EeScheduler::retireThread(EeThread& thread) {
    // Must come before the state changes, since only a Ready thread has a queue entry to remove.
    if (thread.state == EeThreadState::Ready) readyLevels_.erase(thread.currentPriority, thread.id);
    removeFromWaitQueue(thread);
    thread.state = EeThreadState::Dormant;
    thread.resumeContinuation = nullptr;
    thread.suspendCount = 0;
    thread.wakeupCount = 0;
    thread.frames.clear();
}

void EeScheduler::throwTransfer() {
    timingCounters().threadSwitches.fetch_add(1, std::memory_order_relaxed);
    throw EeDispatcherTransfer{};
}
