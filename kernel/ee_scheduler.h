#pragma once
// EeScheduler runs every guest EE thread on one host thread, the game thread.
// Guest code is generated host code: run() picks the thread to run and calls
// the generated function of its pc through GuestFunctionTable; control comes
// back when the function returns or when kernel code throws
// EeDispatcherTransfer to unwind the host stack. Generated code charges guest
// cycles through consumeCycles(), which answers true when the scheduler wants
// the host stack back (a wake-up, a due event, the end of a time slice).
//
// Threading: everything here belongs to the game thread except requestStop(),
// postEvent(), snapshot(), vsyncCount(), isRunningGuestCode() and
// isStopRequested(), which any thread may call. The scheduler lock guards only
// the posted events, the timed events and the next event cycle; the common
// loop turn takes no lock: a posted event raises a flag the pump reads with
// one atomic load, and only the game thread changes the timed events, so it
// reads its own copy of their earliest cycle without the lock.
//
// The kernel calls (threads, semaphores, event flags, alarms, interrupt
// handlers) are EeScheduler members defined in kernel/ beside this file; they
// work on the thread table, the ready levels and EeKernelObjects below through
// the scheduling primitives.

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "kernel/ee_dispatcher_transfer.h"
#include "kernel/ee_scheduler_objects.h"
#include "kernel/ee_scheduler_snapshot.h"
#include "kernel/ee_thread.h"
#include "kernel/ee_thread_ready_levels.h"
#include "kernel/guest_invocation.h"
#include "kernel/guest_time.h"
#include "kernel/kernel_threads.h"
#include "runtime/guest_clock.h"
#include "runtime/r5900_context.h"

class PS2Runtime;
namespace platform {
class HostClock;
}

class EeScheduler {
public:
    static constexpr uint64_t kTimeSlice = 65'536;
    static constexpr uint32_t kDispatchCycles = 8;
    static constexpr uint64_t kTickCycles = 1'024;  // EE timers and the IOP advance in steps of this
    static constexpr uint32_t kSnapshotCountdown = 4'096;
    static constexpr int32_t kMainThreadId = 1;

    explicit EeScheduler(PS2Runtime& runtime);
    ~EeScheduler();
    EeScheduler(const EeScheduler&) = delete;
    EeScheduler& operator=(const EeScheduler&) = delete;

    // --- host time -------------------------------------------------------
    // The clock that deadlines, pacing and idle waits follow; the real
    // monotonic clock unless replaced (before start) by a simulated one.
    void setHostClock(platform::HostClock& clock);
    platform::HostClock& hostClock() const { return *hostClock_; }

    // --- life cycle and loop ---------------------------------------------
    // Resets every table, creates thread 1 from the main context (ready, at
    // level 0) and schedules the first vblank.
    void start(uint8_t* rdram, const R5900Context& mainContext);
    // The dispatch loop; returns once stop is set. Exceptions other than
    // EeDispatcherTransfer leave it.
    void run();
    // Any thread: ends run() and wakes the game thread from its waits.
    void requestStop();
    // Any thread: hands an event to the game thread (kind Stop acts as requestStop).
    void postEvent(const EeEvent& event);
    // Charges guest cycles (at least 1); true when the caller must return
    // down to run().
    bool consumeCycles(uint32_t cycles);
    // consumeCycles past the attention cycle or with a flag set: ticks, wake,
    // due events and the slice end, in that order.
    bool chargeReachedAttention();
    // guestBranch, when consumeCycles stopped a call before its callee: the
    // current thread's next dispatch at target is that call.
    void deferCall(const R5900Context& ctx, uint32_t target, uint32_t returnAddress);
    // Every kernel handler calls this first: starts the scheduler when it has
    // not been started, or adopts thread 1 when no thread is current.
    void ensureCurrentThread(const R5900Context& caller, uint8_t* rdram) {
        if (hostThreadId_ == 0 || currentId_ == 0) return adoptCurrentThread(caller, rdram);
        rdram_ = rdram;
        setSliceEnd(clock_.cycles + kTimeSlice);
        preempted_ = false;
    }

    // --- state -------------------------------------------------------------
    EeSchedulerSnapshot snapshot() const;  // any thread
    // The I/O registers whose values each snapshot carries, read by the game
    // thread as a guest read would (the engine panel's DMA/IO view); any thread.
    void setSnapshotIoRegisters(const std::vector<uint32_t>& addresses);
    bool isRunningGuestCode() const { return inGuestCode_.load(std::memory_order_relaxed); }  // any thread
    bool isStopRequested() const { return stop_.load(std::memory_order_relaxed); }          // any thread
    bool isRunning() const { return running_.load(std::memory_order_relaxed); }  // any thread
    int32_t currentThreadId() const { return currentId_; }
    EeThread* currentThread() { return current_; }
    // The current thread's active context, or null.
    R5900Context* currentThreadRecord();
    EeThread* findThread(int32_t id);
    const EeThread* findThread(int32_t id) const;
    uint64_t clock() const { return clock_.cycles; }
    uint64_t sliceEnd() const { return sliceEnd_; }
    bool isSwitchPending() const { return switchPending_; }
    bool isInInterruptHandler() const { return inInterruptHandler_; }
    uint8_t* rdram() const { return rdram_; }
    const EeReadyLevels& readyLevels() const { return readyLevels_; }

    // --- scheduling primitives -------------------------------------------
    // Adds a thread record under its id (which must be free) as it is; the
    // caller makes it ready when it should run.
    EeThread& insertThread(EeThread&& thread);
    // State ready, id to the front (or back) of its current-priority level.
    void makeReady(EeThread& thread, bool front);
    // At a switch: the current thread goes back to its ready level unless a
    // call from an interrupt handler suspended it while it stayed current.
    void giveUpCurrent(bool front);
    // Marks a switch when the readied thread has a strictly higher priority
    // than the current one; also wakes the generated code when forced or when
    // an interrupt handler frame is being dispatched.
    void checkPreemption(EeThread& readied, bool force);
    // Plain kernel calls: performs a pending switch now (the caller goes to
    // the front of its level) and does not return. Does nothing in interrupt
    // context, inside an interrupt handler frame, or with no switch pending.
    void rescheduleIfNeeded(bool interruptContext) {
        if (interruptContext || inInterruptHandler_ || !switchPending_) return;
        switchNow();
    }
    // Parks the current thread with the wait record and unwinds to run(). The
    // thread's active context keeps the pc its handler left there.
    [[noreturn]] void blockCurrent(EeWaitRecord wait);
    // Ends a thread's wait: v0 = result (sign-extended, upper 64 bits clear),
    // the wait's continuation becomes the resume continuation, and the thread
    // becomes ready at the back of its level (or suspended).
    void releaseWait(EeThread& thread, int32_t result, bool force);
    // Dormant: out of its ready level and its object's waiter queue, wait,
    // continuations and frames destroyed (completions do not run).
    void retireThread(EeThread& thread);
    // Takes a waiting thread out of its semaphore's or event flag's waiter
    // queue, then clears its wait and destroys the wait continuation.
    void removeFromWaitQueue(EeThread& thread);
    // Counts a guest thread switch and unwinds to run().
    [[noreturn]] void throwTransfer();
    // Requests a snapshot; only every 256th request builds one.
    void publishSnapshot();

    // --- guest invocations -------------------------------------------------
    // From code outside any guest call: starts at the next dispatch, on the
    // current thread when it has no frame or an MPEG frame on top, else on an
    // invocation thread when nothing else is ready.
    void queueInvocation(GuestInvocation&& invocation);
    // From a handler on the current thread: pushes the frame and unwinds to
    // run(), which enters it; the completion later resumes the caller.
    [[noreturn]] void invokeNested(GuestInvocation&& invocation);
    // The same for all; the first element ends on top and runs first.
    [[noreturn]] void invokeNestedMany(std::vector<GuestInvocation>&& invocations);
    // Initial sp of a 16 KB guest stack for the current thread at its depth.
    uint32_t acquireInvocationStack();
    // A dormant invocation thread without frames, new when none is free.
    EeThread& acquireInvocationThread();
    // Whether a frame of the current thread has that kind and tag.
    bool hasActiveInvocation(GuestInvocationKind kind, uint64_t tag) const;
    // Puts every invocation stack kept for a deleted thread on the free list.
    void releaseInvocationStacks(int32_t threadId);
    size_t queuedInvocationCount() const { return queuedInvocations_.size(); }

    // --- guest time, vsync and interrupts ---------------------------------
    void scheduleTimedEvent(uint64_t cycle, int64_t deadline, const EeEvent& event);
    // Removes every timed event of that kind and id; answers how many.
    size_t removeTimedEvents(EeEventKind kind, uint32_t id);
    size_t timedEventCount() const;
    uint64_t nextEventCycle() const { return nextEventCycle_; }
    // Fires the due timed events, sleeping until host time reaches their deadline.
    void paceToHostTime();
    void handleEvent(const EeEvent& event);
    // Queues every enabled handler of the cause (kind 0 invocations), in
    // ascending order key; a cause up to 31 needs its bit in the cause mask.
    void raiseInterrupt(EeInterruptController controller, uint32_t cause);
    uint64_t vsyncCount() const { return vsyncCount_.load(std::memory_order_acquire); }  // any thread
    // Arms the words the next vblank start writes (1 and the count); clears them now.
    void setVSyncFlag(uint32_t flagAddress, uint32_t countAddress);
    // Installs the guest vsync callback; answers the previous handler.
    uint32_t setVSyncCallback(uint32_t handler, uint32_t gp);
    // Blocks the current thread until a vblank start leaves the count above target.
    [[noreturn]] void waitVSync(uint64_t target, int32_t result, WaitContinuation continuation);
    // Blocks the current thread with wait kind External or Mpeg on (id, handle).
    [[noreturn]] void waitExternal(EeWaitKind kind, uint32_t id, uint64_t handle,
                                   WaitContinuation continuation);
    // Releases, in ascending thread id, every thread waiting on (id, handle).
    void wakeExternalWaiters(uint32_t id, uint64_t handle, int32_t result);

    // --- kernel objects ----------------------------------------------------
    // The thread, semaphore, event-flag, alarm and interrupt-handler calls are
    // members declared here and defined in their own files; they use the
    // primitives above and the tables below directly.
    EeKernelObjects& kernelObjects() { return objects_; }
    const EeKernelObjects& kernelObjects() const { return objects_; }

    // --- kernel threads (kernel_threads.cpp) --------------------------------
    // Each answers 0 (or an id, a count) or a kernel error code from
    // kernel_error_codes.h; a bad id or state changes nothing but the out
    // values, which are 0. interruptContext marks the i-prefixed calls: it
    // forces the wake-up of a preemption and never gives up the processor.
    // Records stack, stack size and gp on the current thread.
    void setupThread(uint32_t stack, uint32_t stackSize, uint32_t gp);
    // A dormant thread with the next free id from 2..255 (cyclic).
    int32_t createThread(const EeThreadParam& param);
    // Erases a dormant thread; stackToFree is the stack it owned, for guestFree.
    int32_t deleteThread(int32_t id, uint32_t& stackToFree);
    // Dormant -> ready on a fresh context at the entry, with a0 = argument and
    // ra = 0; gp and sp default to the caller's.
    int32_t startThread(int32_t id, uint32_t argument, const R5900Context& caller, bool interruptContext);
    // Ends the current thread (erased when deleteIt, thread 1 apart) and unwinds.
    [[noreturn]] void exitDeleteThread(bool deleteIt);
    // Retires another thread to dormant; stackToFree as for deleteThread.
    int32_t terminateThread(int32_t id, uint32_t& stackToFree);
    int32_t suspendThread(int32_t id, bool interruptContext);  // id 0 = self
    int32_t resumeThread(int32_t id, bool interruptContext);
    // Takes a pending wakeup (v0 = 0) or blocks until WakeupThread.
    void sleepThread();
    int32_t wakeupThread(int32_t id, bool interruptContext);
    // The wakeups that were pending (now 0); id 0 = self.
    int32_t cancelWakeupThread(int32_t id);
    int32_t changeThreadPriority(int32_t id, int32_t priority, bool interruptContext, uint32_t& previous);
    // Priority 0 = the current thread's level.
    int32_t rotateThreadReadyQueue(int32_t priority, bool interruptContext);
    // Ends another thread's wait; its call answers -418.
    int32_t releaseWaitThread(int32_t id, bool interruptContext);

    // --- semaphores (semaphores.cpp) ---------------------------------------
    int32_t createSema(int32_t initialCount, int32_t maxCount, uint32_t attributes, uint32_t option);
    // Waiters resume with -425.
    int32_t deleteSema(int32_t id, bool interruptContext);
    // Wakes the first waiter (result: the id) or raises the count.
    int32_t signalSema(int32_t id, bool interruptContext);
    int32_t pollSema(int32_t id);
    // The id (a unit taken) or -408 at once; otherwise blocks.
    int32_t waitSema(int32_t id);
    EeSemaphore* findSema(int32_t id);

    // --- event flags (event_flags.cpp) -------------------------------------
    int32_t createEventFlag(uint32_t initialBits, uint32_t attributes, uint32_t option);
    int32_t deleteEventFlag(int32_t id, bool interruptContext);
    // ORs the bits in and releases, front to back, every waiter now satisfied.
    int32_t setEventFlag(int32_t id, uint32_t bits, bool interruptContext);
    int32_t clearEventFlag(int32_t id, uint32_t mask);
    // bits = the pattern before the mode's clearing.
    int32_t pollEventFlag(int32_t id, uint32_t wantedBits, uint32_t mode, uint32_t& bits);
    // 0 (condition met) or -409 at once; otherwise blocks. The pattern goes to
    // resultAddress (0: none) when the condition is met.
    int32_t waitEventFlag(int32_t id, uint32_t wantedBits, uint32_t mode, uint32_t resultAddress);
    EeEventFlag* findEventFlag(int32_t id);

    // --- alarms (alarms.cpp) -----------------------------------------------
    // The handler runs once, as an invocation, after the low 16 bits of ticks
    // (0 counts as 1) ticks.
    int32_t setAlarm(uint32_t ticks, uint32_t handler, uint32_t argument, uint32_t gp, uint32_t sp);
    int32_t cancelAlarm(int32_t id);

    // --- interrupt handlers (interrupt_handlers.cpp) -------------------------
    // next: run after the handlers already there (else before them).
    int32_t addInterruptHandler(EeInterruptController controller, uint32_t cause, uint32_t handler, bool next,
                                uint32_t argument, uint32_t gp, uint32_t sp);
    int32_t removeInterruptHandler(EeInterruptController controller, uint32_t cause, int32_t id);
    int32_t enableInterruptHandler(EeInterruptController controller, int32_t id, bool enable);
    // Causes above 31 have no mask bit and change nothing.
    int32_t setInterruptMask(EeInterruptController controller, uint32_t cause, bool enable);

private:
    // ensureCurrentThread without a started scheduler or a current thread.
    void adoptCurrentThread(const R5900Context& caller, uint8_t* rdram);
    // rescheduleIfNeeded's switch.
    [[noreturn]] void switchNow();

    // Sets the current id and its copy for messages on other threads.
    void setCurrentId(int32_t id);

    // Dispatch loop (ee_scheduler_dispatch.cpp).
    // Every kernel call restarts the slice, so this keeps the lower of the next
    // tick and the next event cycle at hand.
    void setSliceEnd(uint64_t cycle) {
        sliceEnd_ = cycle;
        clock_.attentionCycle = std::min(tickOrEventCycle_, cycle);
    }
    // After the last tick or the next event cycle changed.
    void refreshAttentionCycle() {
        const uint64_t event = nextEventCycle_ != 0 ? nextEventCycle_ : UINT64_MAX;
        tickOrEventCycle_ = std::min(lastTickClock_ + kTickCycles, event);
        clock_.attentionCycle = std::min(tickOrEventCycle_, sliceEnd_);
    }
    void tickTimersAndIop();
    bool endSlice();
    void pump();
    // False when pump() would change nothing: no timed event can be due, no
    // timer interrupted, nothing posted, no wake, stop or switch pending.
    bool pumpHasWork() const {
        return (anyTimedEvent_ && (nextEventCycle_ == 0 || clock_.cycles >= nextEventCycle_)) || timerInterruptBits_ != 0 ||
               switchPending_ || clock_.wake.load(std::memory_order_relaxed) || eventsPosted_.load() || stop_.load();
    }
    // Sets wake when posted events wait, an event is due in guest time, or stop is set.
    void settleWakeLocked();
    // Without the lock, when nothing was posted and nothing is due.
    void clearWake();
    void takePostedEvents();
    void idleWait();
    void advanceIdleClock(uint64_t targetCycle);
    bool makeNextReadyCurrent();
    void makeCurrent(EeThread& thread);
    void dispatchCurrent();
    void runResumeContinuation(EeThread& thread);
    void recordIdleRegisters();
    void copyMainThreadContext();

    // Invocations (guest_invocation.cpp).
    void startQueuedOnCurrent(EeThread& thread);
    void startQueuedOnInvocationThread();
    void pushFrame(EeThread& thread, GuestInvocation&& invocation);
    void endTopFrame(EeThread& thread);
    uint32_t acquireInvocationStackFor(const EeThread& thread);
    bool reclaimIdleInvocationStack(uint64_t requestedKey, uint32_t& stack);

    // Guest time (guest_time.cpp).
    void recomputeNextEventCycleLocked();
    // Waits, lock held, until host time reaches the deadline or a posted
    // event or stop arrives; true when woken by one of those.
    bool waitForDeadline(std::unique_lock<std::mutex>& lock, int64_t deadline);
    bool hasPostedEventOrStopLocked() const;
    void rearmVblank(const EeTimedEvent& vblankStart);
    int64_t hostVblankPeriodNanos(uint32_t periodMicros) const;
    void startVblank();
    void releaseVSyncWaiters(uint64_t count);
    void expireAlarm(int32_t alarmId);
    bool writeGuestWord32(uint32_t address, uint32_t value);
    bool writeGuestWord64(uint32_t address, uint64_t value);

    // Snapshots (ee_scheduler_snapshot.cpp).
    void buildSnapshot();

    // Kernel objects (kernel_threads.cpp, event_flags.cpp).
    // Erases a thread record with its invocation stacks and local block.
    void eraseThread(EeThread& thread);
    void releaseEventFlagWaiters(EeEventFlag& flag, bool interruptContext);
    void writeEventFlagResult(uint32_t resultAddress, uint32_t bits);

    struct VSyncCallback {
        uint32_t handler = 0;
        uint32_t gp = 0;
        uint32_t sp = 0;
    };

    PS2Runtime& runtime_;
    uint8_t* rdram_ = nullptr;
    platform::HostClock* hostClock_;
    bool realHostClock_ = true;

    EeReadyLevels readyLevels_;
    std::unordered_map<int32_t, EeThread> threads_;
    EeKernelObjects objects_;
    int32_t nextThreadId_ = 2;
    int32_t nextInvocationThreadId_ = -1;

    int32_t currentId_ = 0;  // 0 = no thread is current
    EeThread* current_ = nullptr;  // the record of currentId_ (map nodes stay put), null when none
    std::atomic<int32_t> publishedCurrentId_{0};
    bool switchPending_ = false;
    bool preempted_ = false;  // the pending switch comes from the end of the slice
    bool inInterruptHandler_ = false;
    uint32_t timerInterruptBits_ = 0;  // EE timers that interrupted since the last pump
    // The runtime's guest clock (cycles since start), its attention cycle
    // (the lowest of the next tick, the slice end and the next event cycle,
    // refreshed whenever one of them changes) and the wake flag. The
    // runtime's inline entries charge it directly and, when its charge answers
    // true, finish with chargeReachedAttention.
    GuestClock& clock_;
    uint64_t lastTickClock_ = 0;  // clock_.cycles at the last tick of the timers and the IOP
    uint64_t sliceEnd_ = kTimeSlice;
    uint64_t tickOrEventCycle_ = kTickCycles;  // the lower of the next tick and the next event cycle
    uint32_t hostThreadId_ = 0;  // the game thread; 0 until start
    std::atomic<bool> running_{false};
    std::atomic<bool> inGuestCode_{false};
    std::atomic<bool> stop_{false};
    uint32_t snapshotCountdown_ = 0;

    mutable std::mutex mutex_;  // posted events, timed events, next event cycle
    std::condition_variable signal_;
    std::deque<EeEvent> postedEvents_;
    std::atomic<bool> eventsPosted_{false};  // postedEvents_ is not empty; changed under mutex_
    std::vector<EeTimedEvent> timedEvents_;
    std::deque<GuestInvocation> queuedInvocations_;
    uint64_t timedEventSequence_ = 0;
    uint64_t invocationSequence_ = 0;

    std::atomic<uint64_t> vsyncCount_{0};
    uint32_t vsyncFlagAddress_ = 0;
    uint32_t vsyncCountAddress_ = 0;
    VSyncCallback vsyncCallback_;
    uint32_t stallTestVblanks_ = 0;

    // Invocation stacks by (thread id as unsigned 32 bits) << 32 | depth.
    std::unordered_map<uint64_t, uint32_t> invocationStacks_;
    std::vector<uint32_t> freeInvocationStacks_;

    uint64_t nextEventCycle_ = 0;  // written under mutex_ by the game thread only
    bool anyTimedEvent_ = false;   // timedEvents_ is not empty; the same rule

    uint64_t snapshotRequests_ = 0;  // publishSnapshot calls; every 256th builds one
    mutable std::mutex snapshotMutex_;
    EeSchedulerSnapshot snapshot_;
    std::vector<uint32_t> snapshotIoAddresses_;  // under snapshotMutex_
    uint64_t snapshotGeneration_ = 0;
};

// The common path is one addition, one comparison with the nearest cycle that
// needs attention (the next tick, the slice end, the next timed event) and the
// wake test; no lock, no allocation. Stop is tested on the slow path only: a
// stop always sets wake too, and wake is never cleared while stop is set.
inline bool EeScheduler::consumeCycles(uint32_t cycles) {
    return clock_.charge(cycles) && chargeReachedAttention();
}
