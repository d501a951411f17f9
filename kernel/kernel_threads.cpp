// The EE kernel's thread operations: creating, starting, ending, deleting and
// terminating threads, suspending and resuming them, sleep and wake-up,
// priorities and the ready queue, and the release of a wait by another thread.
// Each answers a kernel result code; bad ids and states change nothing.

#include "kernel/ee_scheduler.h"
#include "kernel/kernel_error_codes.h"
#include "kernel/kernel_threads.h"
#include "kernel/thread_local_blocks.h"
#include "runtime/ps2_runtime.h"

namespace {

// The 64-bit parameter holds both signed and unsigned arguments without wrapping: a guest priority
// of -1 stays -1 and fails the lower bound, while an unsigned 0xFFFFFFFF stays 4294967295 and
// fails the upper one.
bool isCreatablePriority(int64_t priority) {
    return priority >= kHighestCreatedThreadPriority && priority <= kLowestThreadPriority;
}

// VF0 is a constant register on the vector unit that guest code reads for its 0 and 1, so it has
// to hold them before the first instruction runs.
R5900Context freshThreadContext() {
    R5900Context context = R5900Context::fresh();
    context.vf[0] = GuestReg128{};
    context.vf[0].f32[3] = 1.0f;  // VF0 = (0, 0, 0, 1)
    return context;
}

}  // namespace

// Records the stack and gp on the current thread without touching its registers; the SetupThread
// handler writes those itself.
void EeScheduler::setupThread(uint32_t stack, uint32_t stackSize, uint32_t gp) {
    EeThread* current = currentThread();
    if (current == nullptr) return;
    current->stack = stack;
    current->stackSize = stackSize;
    current->gp = gp;
    publishSnapshot();
}

// The priority is checked before the id search, so a refused call does not use up an id.
int32_t EeScheduler::createThread(const EeThreadParam& param) {
    if (!isCreatablePriority(param.priority)) return kernel_error::kIllegalPriority;

    int32_t id = 0;
    // The limit of 254 tries is the number of ids from 2 to 255, so a full table ends the search
    // after one round. The cursor moves past every candidate, taken or not, which delays the reuse
    // of ids: after 5 is handed out the next search begins at 6, even if 5 was deleted meanwhile,
    // and after 255 it wraps to 2.
    for (int32_t tried = 0; tried < kLastCreatedThreadId - 1 && id == 0; ++tried) {
        int32_t candidate = nextThreadId_;
        if (candidate < kFirstCreatedThreadId || candidate > kLastCreatedThreadId) candidate = kFirstCreatedThreadId;
        nextThreadId_ = candidate == kLastCreatedThreadId ? kFirstCreatedThreadId : candidate + 1;
        if (!threads_.contains(candidate)) id = candidate;
    }
    if (id == 0) return kernel_error::kGeneral;

    EeThread thread;
    thread.id = id;
    thread.entry = param.entry;
    thread.stack = param.stack;
    thread.stackSize = param.stackSize;
    thread.gp = param.gp;
    thread.attributes = param.attributes;
    thread.option = param.option;
    thread.initialPriority = thread.currentPriority = param.priority;
    // The new thread is in no ready queue yet; startThread fills its registers and queues it.
    thread.state = EeThreadState::Dormant;
    insertThread(std::move(thread));
    publishSnapshot();
    return id;
}

// The reference is dead once this returns. The id is copied first because the last step destroys
// the record that holds it, and current_ is cleared so that it does not point at the erased
// thread.
void EeScheduler::eraseThread(EeThread& thread) {
    const int32_t id = thread.id;
    releaseInvocationStacks(id);
    ps2_syscalls::releaseThreadLocalBlock(&runtime_, thread);
    if (current_ == &thread) current_ = nullptr;
    threads_.erase(id);
}

// The scheduler does not free the stack here: it hands the address back through stackToFree, which
// stays 0 on failure or when the thread does not own its stack. The address must be read before
// eraseThread.
int32_t EeScheduler::deleteThread(int32_t id, uint32_t& stackToFree) {
    stackToFree = 0;
    if (id < kFirstCreatedThreadId) return kernel_error::kIllegalThreadId;
    EeThread* thread = findThread(id);
    if (thread == nullptr) return kernel_error::kUnknownThreadId;
    if (thread->state != EeThreadState::Dormant) return kernel_error::kThreadNotDormant;
    if (thread->ownsStack) stackToFree = thread->stack;
    eraseThread(*thread);
    publishSnapshot();
    return 0;
}

int32_t EeScheduler::startThread(int32_t id, uint32_t argument, const R5900Context& caller,
                                 bool interruptContext) {
    EeThread* thread = findThread(id);
    if (thread == nullptr) return kernel_error::kUnknownThreadId;
    if (thread->state != EeThreadState::Dormant) return kernel_error::kThreadNotDormant;

    R5900Context& context = thread->context;
    // Starting from fresh registers keeps values of an earlier run out of this one.
    context = freshThreadContext();
    context.pc = thread->entry;
    thread->deferredCall = {};  // a call left by an earlier run is not this run's
    thread->argument = argument;
    context.setReg32(kRegA0, static_cast<int32_t>(argument));
    const uint32_t gp = thread->gp != 0 ? thread->gp : caller.u32(kRegGp);
    context.setReg32(kRegGp, static_cast<int32_t>(gp));
    // The stack grows down, so sp starts at its upper end, rounded down to 16 bytes: stack
    // 0x100008 with size 0x1000 gives 0x101008, then 0x101000. A thread whose stack is still 0
    // begins on the caller's sp.
    const uint32_t sp = thread->stack != 0 ? (thread->stack + thread->stackSize) & ~15u : caller.u32(kRegSp);
    context.setReg32(kRegSp, static_cast<int32_t>(sp));
    context.setReg32(kRegRa, 0);  // returning from the thread function ends the thread

    // Old suspensions and wake-ups must not carry over; a leftover wake-up, for instance, would
    // make the first sleepThread return at once.
    thread->suspendCount = 0;
    thread->wakeupCount = 0;
    thread->wait.clear();
    makeReady(*thread, false);
    checkPreemption(*thread, interruptContext);
    publishSnapshot();
    return 0;
}

void EeScheduler::exitDeleteThread(bool deleteIt) {
    EeThread* thread = currentThread();
    if (thread != nullptr) {
        // Read while the record still exists, since eraseThread below destroys it; the memory is
        // released last, after the thread has been retired.
        const uint32_t stackToFree = deleteIt && thread->ownsStack ? thread->stack : 0;
        retireThread(*thread);
        setCurrentId(0);
        // Thread 1 is never erased; it stays dormant.
        if (deleteIt && thread->id != kMainThreadId) eraseThread(*thread);
        if (stackToFree != 0) runtime_.guestFree(stackToFree);
    }
    publishSnapshot();
    throwTransfer();
}

int32_t EeScheduler::terminateThread(int32_t id, uint32_t& stackToFree) {
    stackToFree = 0;
    if (id == 0 || id == currentId_) return kernel_error::kIllegalThreadId;
    EeThread* thread = findThread(id);
    if (thread == nullptr) return kernel_error::kUnknownThreadId;
    if (thread->state == EeThreadState::Dormant) return kernel_error::kThreadDormant;
    if (thread->ownsStack) {
        // A later StartThread takes a new stack.
        stackToFree = thread->stack;
        // Giving up ownership here keeps a later deleteThread from reporting the same stack to be
        // freed a second time.
        thread->ownsStack = false;
        thread->stack = 0;
    }
    retireThread(*thread);
    publishSnapshot();
    return 0;
}

// Id 0 means the current thread. The count rises on each call, but the state changes on the first
// one alone: a thread already suspended falls to the default case.
int32_t EeScheduler::suspendThread(int32_t id, bool interruptContext) {
    EeThread* thread = findThread(id == 0 ? currentId_ : id);
    if (thread == nullptr) return kernel_error::kUnknownThreadId;
    if (thread->state == EeThreadState::Dormant) return kernel_error::kThreadDormant;
    ++thread->suspendCount;
    switch (thread->state) {
        // The wait itself goes on, so its object can still satisfy it; the suspended half of the
        // state is undone by resumeThread.
        case EeThreadState::Waiting: thread->state = EeThreadState::WaitingSuspended; break;
        case EeThreadState::Ready:
            // The entry is filed under the thread's current priority, so that level has to be used
            // to find it.
            readyLevels_.erase(thread->currentPriority, thread->id);
            thread->state = EeThreadState::Suspended;
            break;
        case EeThreadState::Running:
            thread->state = EeThreadState::Suspended;
            if (interruptContext || inInterruptHandler_) {
                // The handler's kernel calls still act on the interrupted
                // thread: it stays current until the handler returns, and
                // the switch then leaves it suspended.
                clock_.wake.store(true, std::memory_order_relaxed);
            } else {
                setCurrentId(0);
            }
            switchPending_ = true;
            break;
        default: break;
    }
    if (interruptContext && inInterruptHandler_) switchPending_ = true;
    publishSnapshot();
    return 0;
}

int32_t EeScheduler::resumeThread(int32_t id, bool interruptContext) {
    if (id == 0) return kernel_error::kIllegalThreadId;
    EeThread* thread = findThread(id);
    if (thread == nullptr) return kernel_error::kUnknownThreadId;
    if (thread->suspendCount == 0) return kernel_error::kThreadNotSuspended;
    // With a count of 2 the first resume leaves 1 and changes nothing else; the second reaches 0.
    // A suspended thread then becomes ready, while one whose wait is unfinished goes back to plain
    // waiting.
    if (--thread->suspendCount == 0) {
        if (thread->state == EeThreadState::Suspended) {
            makeReady(*thread, false);
            checkPreemption(*thread, interruptContext);
        } else if (thread->state == EeThreadState::WaitingSuspended) {
            thread->state = EeThreadState::Waiting;
        }
    }
    publishSnapshot();
    return 0;
}

void EeScheduler::sleepThread() {
    EeThread* thread = currentThread();
    if (thread == nullptr) return;
    // Uses up one stored wake-up instead of blocking: after two early wake-ups the next two sleeps
    // return at once and the third blocks. This path writes v0 = 0 itself, the same result
    // wakeupThread gives a sleeper.
    if (thread->wakeupCount > 0) {
        --thread->wakeupCount;
        thread->activeContext().gpr[kRegV0] = GuestReg128{};
        publishSnapshot();
        return;
    }
    blockCurrent(EeWaitRecord{EeWaitKind::Sleep, std::monostate{}, WaitContinuation{}});
}

int32_t EeScheduler::wakeupThread(int32_t id, bool interruptContext) {
    if (id == 0 || id == currentId_) return kernel_error::kIllegalThreadId;
    EeThread* thread = findThread(id);
    if (thread == nullptr) return kernel_error::kUnknownThreadId;
    if (thread->state == EeThreadState::Dormant) return kernel_error::kThreadDormant;
    // Sleep is the one wait a wake-up ends. A thread waiting on a semaphore, say, keeps waiting
    // and has the wake-up counted for its next sleep.
    if (isWaitingState(thread->state) && thread->wait.kind == EeWaitKind::Sleep) {
        releaseWait(*thread, 0, interruptContext);
    } else {
        ++thread->wakeupCount;
    }
    publishSnapshot();
    return 0;
}

int32_t EeScheduler::cancelWakeupThread(int32_t id) {
    EeThread* thread = findThread(id == 0 ? currentId_ : id);
    if (thread == nullptr) return kernel_error::kUnknownThreadId;
    const uint32_t pending = thread->wakeupCount;
    thread->wakeupCount = 0;
    if (pending != 0) publishSnapshot();
    return static_cast<int32_t>(pending);
}

int32_t EeScheduler::changeThreadPriority(int32_t id, int32_t priority, bool interruptContext,
                                          uint32_t& previous) {
    previous = 0;
    if (!isCreatablePriority(priority)) return kernel_error::kIllegalPriority;
    EeThread* thread = findThread(id == 0 ? currentId_ : id);
    if (thread == nullptr) return kernel_error::kUnknownThreadId;
    // Saved before the change, and left at 0 when the call fails.
    previous = thread->currentPriority;
    const uint32_t level = static_cast<uint32_t>(priority);
    if (thread->state == EeThreadState::Ready) {
        // Must come before the new priority is stored, because the queue entry sits under the old
        // level.
        readyLevels_.erase(thread->currentPriority, thread->id);
        thread->currentPriority = level;
        makeReady(*thread, false);
        checkPreemption(*thread, interruptContext);
    } else {
        thread->currentPriority = level;
        // Lower numbers run first. If the current thread drops from 10 to 20, a ready thread at 19
        // or better forces a switch, but one at 20 does not. The priority check keeps level at 1
        // or more, so level - 1 cannot wrap.
        if (thread->id == currentId_ && readyLevels_.anyAtOrAbove(level - 1)) switchPending_ = true;
    }
    publishSnapshot();
    return 0;
}

int32_t EeScheduler::rotateThreadReadyQueue(int32_t priority, bool interruptContext) {
    if (priority < 0 || priority > static_cast<int32_t>(kLowestThreadPriority)) return kernel_error::kIllegalPriority;
    EeThread* current = currentThread();
    uint32_t level = static_cast<uint32_t>(priority);
    // Priority 0 selects the current thread's own level.
    if (level == 0) level = current != nullptr ? current->currentPriority : 0;

    if (current != nullptr && current->currentPriority == level) {
        if (interruptContext || inInterruptHandler_) {
            // The caller cannot give up the processor now: it stays current
            // and goes to the back of its level when the generated code next
            // returns to run(), as at the end of a slice.
            switchPending_ = true;
            preempted_ = true;
            clock_.wake.store(true, std::memory_order_relaxed);
        } else {
            makeReady(*current, false);
            setCurrentId(0);
            switchPending_ = true;
        }
    } else if (readyLevels_.level(level).size() > 1) {
        // Reached when the current thread is not on this level; with fewer than two threads queued
        // there is no order to change.
        readyLevels_.rotate(level);
    }
    publishSnapshot();
    return 0;
}

int32_t EeScheduler::releaseWaitThread(int32_t id, bool interruptContext) {
    if (id == 0) return kernel_error::kIllegalThreadId;
    EeThread* thread = findThread(id);
    if (thread == nullptr) return kernel_error::kUnknownThreadId;
    if (!isWaitingState(thread->state)) return kernel_error::kThreadNotWaiting;
    // Done while the wait record still names the object whose queue holds the thread. The released
    // thread sees -418 as its result, whereas the caller gets 0.
    removeFromWaitQueue(*thread);
    releaseWait(*thread, kernel_error::kWaitReleased, interruptContext);
    publishSnapshot();
    return 0;
}
