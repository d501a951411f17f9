// The dispatch loop: pick the thread to run, enter its guest code through the
// function table, and regain control when the code returns or a kernel call
// unwinds; the cycle budget's slow paths, the pump and the idle wait.

#include <algorithm>
#include <cstdio>

#include "kernel/ee_scheduler.h"
#include "platform/host_clock.h"
#include "runtime/guest_function_table.h"
#include "runtime/ps2_runtime.h"
#include "runtime/timing_counters.h"

void EeScheduler::run() {
    running_.store(true);
    try {
        while (!stop_.load()) {
            if (pumpHasWork()) pump();
            if (stop_.load()) break;
            if (currentId_ == 0 && !makeNextReadyCurrent()) {
                if (!queuedInvocations_.empty()) {
                    startQueuedOnInvocationThread();
                } else {
                    copyMainThreadContext();
                    recordIdleRegisters();
                    publishSnapshot();
                    idleWait();
                    continue;
                }
            }
            dispatchCurrent();
        }
    } catch (...) {
        inGuestCode_.store(false);
        inInterruptHandler_ = false;
        running_.store(false);
        publishSnapshot();
        throw;
    }
    std::printf("[vek] EeScheduler::run esce: stop=%d thread=%d\n", stop_.load() ? 1 : 0, currentId_);
    std::fflush(stdout);
    inGuestCode_.store(false);
    running_.store(false);
    copyMainThreadContext();
    publishSnapshot();
}

bool EeScheduler::makeNextReadyCurrent() {
    int32_t id = 0;
    // An id without a thread is dropped and the next one is taken.
    while (readyLevels_.popFirst(id)) {
        if (EeThread* thread = findThread(id)) {
            makeCurrent(*thread);
            return true;
        }
    }
    return false;
}

void EeScheduler::makeCurrent(EeThread& thread) {
    thread.state = EeThreadState::Running;
    setCurrentId(thread.id);
    setSliceEnd(clock_.cycles + kTimeSlice);
    preempted_ = false;
}

// Dispatches the current thread until there is something for run() to do: as
// long as the pump has no work, stop is not set and a thread is current, the
// next turn of run() would come straight back here, so the loop stays here.
void EeScheduler::deferCall(const R5900Context& ctx, uint32_t target, uint32_t returnAddress) {
    if (EeThread* thread = currentThread()) thread->deferredCall = {&ctx, target, returnAddress};
}

void EeScheduler::dispatchCurrent() {
    EeThread* thread = currentThread();
    if (thread == nullptr) {
        setCurrentId(0);
        return;
    }
    for (;;) {
        if (thread->resumeContinuation) {
            runResumeContinuation(*thread);
            // The continuation may have blocked the thread or switched away.
            thread = currentThread();
            if (thread == nullptr) return;
        }

        R5900Context& ctx = thread->activeContext();
        if (snapshotCountdown_ == 0) {
            copyMainThreadContext();
            publishSnapshot();
            snapshotCountdown_ = kSnapshotCountdown - 1;
        } else {
            --snapshotCountdown_;
        }
        const uint32_t pc = ctx.pc;
        runtime_.lastDispatch.set(pc, ctx.u32(kRegRa), ctx.u32(kRegSp), ctx.u32(kRegGp));

        if (pc == 0) {
            if (thread->frames.empty()) {
                retireThread(*thread);
                setCurrentId(0);
                copyMainThreadContext();
                recordIdleRegisters();
                publishSnapshot();
            } else {
                endTopFrame(*thread);
            }
            return;
        }
        if (!queuedInvocations_.empty() &&
            (thread->frames.empty() || thread->frames.back().kind == GuestInvocationKind::MpegCallback)) {
            startQueuedOnCurrent(*thread);
            return;
        }
        // The slot is read once; the dispatch is recorded as a lookup records it.
        const GuestFunction function = guestFunctionTable().find(pc);
        if (function == nullptr) {
            if (thread->frames.empty()) {
                runtime_.reportMissingBranchTarget(rdram_, &ctx, pc, pc, GuestBranchKind::DirectJump,
                                                   "EE scheduler");
                retireThread(*thread);
                setCurrentId(0);
            } else {
                ctx.pc = 0;  // the frame ends at the next dispatch, with its completion
            }
            return;
        }
        recordRecentDispatch(pc);
        if (consumeCycles(kDispatchCycles)) return;

        // A call guestBranch left here ends as it would have there: a callee
        // that leaves pc at its own address returns to the call's return address.
        EeThread::DeferredCall& deferred = thread->deferredCall;
        const bool owedCall = deferred.context == &ctx && deferred.target == pc;
        const uint32_t owedReturn = deferred.returnAddress;
        deferred.context = nullptr;

        inInterruptHandler_ =
            !thread->frames.empty() && thread->frames.back().kind == GuestInvocationKind::InterruptHandler;
        inGuestCode_.store(true, std::memory_order_relaxed);
        try {
            function(rdram_, &ctx, &runtime_);
            if (owedCall && ctx.pc == pc && !stop_.load(std::memory_order_relaxed)) ctx.pc = owedReturn;
        } catch (const EeDispatcherTransfer&) {
            // The thread blocked, switched or entered a nested frame; its records say where it goes on.
        }
        inGuestCode_.store(false, std::memory_order_relaxed);
        inInterruptHandler_ = false;
        if (pumpHasWork()) {  // also when stop is set
            pump();
            return;
        }
        thread = currentThread();
        if (thread == nullptr) return;
    }
}

void EeScheduler::runResumeContinuation(EeThread& thread) {
    WaitContinuation continuation = std::move(thread.resumeContinuation);
    thread.resumeContinuation = nullptr;
    try {
        continuation(thread.activeContext());
    } catch (const EeDispatcherTransfer&) {
    }
}

void EeScheduler::copyMainThreadContext() {
    if (const EeThread* main = findThread(kMainThreadId)) runtime_.mainContext = main->context;
}

void EeScheduler::recordIdleRegisters() {
    const EeThread* chosen = findThread(kMainThreadId);
    if (chosen == nullptr) {
        for (const auto& [id, thread] : threads_) {
            if (id >= 1 && thread.state != EeThreadState::Dormant && (chosen == nullptr || id < chosen->id)) {
                chosen = &thread;
            }
        }
    }
    if (chosen == nullptr) return;
    const R5900Context& ctx = chosen->activeContext();
    runtime_.lastDispatch.set(ctx.pc, ctx.u32(kRegRa), ctx.u32(kRegSp), ctx.u32(kRegGp));
}

bool EeScheduler::chargeReachedAttention() {
    if (clock_.cycles - lastTickClock_ >= kTickCycles) tickTimersAndIop();
    if (clock_.wake.load(std::memory_order_relaxed) || stop_.load(std::memory_order_relaxed)) return true;
    if (nextEventCycle_ != 0 && clock_.cycles >= nextEventCycle_) {
        clock_.wake.store(true, std::memory_order_relaxed);
        return true;
    }
    if (clock_.cycles < sliceEnd_) return false;
    return endSlice();
}

void EeScheduler::tickTimersAndIop() {
    const uint64_t cycles = clock_.cycles - lastTickClock_;
    lastTickClock_ = clock_.cycles;
    refreshAttentionCycle();
    timerInterruptBits_ |= runtime_.memory.advanceTimers(cycles);
    if (runtime_.iopClock != nullptr) runtime_.iopClock(runtime_, cycles);
    if (timerInterruptBits_ != 0) clock_.wake.store(true, std::memory_order_relaxed);
}

bool EeScheduler::endSlice() {
    if (const EeThread* current = currentThread()) {
        if (readyLevels_.anyAtOrAbove(EeReadyLevels::clampLevel(current->currentPriority))) {
            switchPending_ = true;
            preempted_ = true;
            return true;
        }
    }
    setSliceEnd(clock_.cycles + kTimeSlice);
    preempted_ = false;
    return false;
}

// The common turn (nothing due, raised or posted, no switch) is a few plain
// tests and one atomic load of the posted flag.
void EeScheduler::pump() {
    if (anyTimedEvent_ && (nextEventCycle_ == 0 || clock_.cycles >= nextEventCycle_)) paceToHostTime();

    if (timerInterruptBits_ != 0) {
        const uint32_t timerBits = timerInterruptBits_;
        timerInterruptBits_ = 0;
        for (uint32_t timer = 0; timer < 4; ++timer) {
            if ((timerBits & (1u << timer)) != 0) raiseInterrupt(EeInterruptController::Intc, 9 + timer);
        }
    }

    if (eventsPosted_.load()) {
        takePostedEvents();
    } else if ((nextEventCycle_ != 0 && clock_.cycles >= nextEventCycle_) || stop_.load()) {
        clock_.wake.store(true, std::memory_order_relaxed);
    } else if (clock_.wake.load(std::memory_order_relaxed)) {
        clearWake();
    }

    if (switchPending_) {
        giveUpCurrent(!preempted_);
        switchPending_ = false;
        preempted_ = false;
    }
}

void EeScheduler::takePostedEvents() {
    std::vector<EeEvent> posted;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        posted.assign(postedEvents_.begin(), postedEvents_.end());
        postedEvents_.clear();
        eventsPosted_.store(false);
    }
    for (const EeEvent& event : posted) handleEvent(event);
    std::lock_guard<std::mutex> lock(mutex_);
    settleWakeLocked();
}

void EeScheduler::clearWake() {
    // Only clearing the flag can lose a wake-up: a post between the pump's
    // test of the posted flag and this store. The clear goes first and the
    // posted flag and stop are read again after it.
    clock_.wake.store(false);
    if (eventsPosted_.load() || stop_.load()) clock_.wake.store(true);
}

void EeScheduler::settleWakeLocked() {
    if (!postedEvents_.empty() || (nextEventCycle_ != 0 && clock_.cycles >= nextEventCycle_) || stop_.load()) {
        clock_.wake.store(true, std::memory_order_relaxed);
    } else {
        clearWake();  // a stop is not taken under the lock
    }
}

void EeScheduler::idleWait() {
    const int64_t started = hostClock_->nowNanoseconds();
    std::unique_lock<std::mutex> lock(mutex_);
    if (!hasPostedEventOrStopLocked()) {
        const uint64_t cyclesToTimer = runtime_.memory.cyclesToNextTimerInterrupt();
        const bool timerPending = cyclesToTimer != UINT64_MAX;
        if (timedEvents_.empty() && !timerPending) {
            signal_.wait(lock, [this] { return hasPostedEventOrStopLocked(); });
        } else {
            int64_t deadline = INT64_MAX;
            uint64_t targetCycle = 0;
            if (!timedEvents_.empty()) {
                const EeTimedEvent* earliest = &timedEvents_.front();
                for (const EeTimedEvent& event : timedEvents_) {
                    if (event.cycle < earliest->cycle ||
                        (event.cycle == earliest->cycle && event.sequence < earliest->sequence)) {
                        earliest = &event;
                    }
                }
                targetCycle = earliest->cycle;
                deadline = earliest->deadline;
            }
            if (timerPending) {
                const int64_t now = hostClock_->nowNanoseconds();
                const int64_t wait = guest_time::cyclesToNanosCeil(cyclesToTimer);
                const int64_t timerDeadline = wait > INT64_MAX - now ? INT64_MAX : now + wait;
                if (timerDeadline < deadline) {
                    deadline = timerDeadline;
                    targetCycle = clock_.cycles + cyclesToTimer;
                }
            }
            if (!waitForDeadline(lock, deadline)) {
                lock.unlock();
                advanceIdleClock(targetCycle);
                clock_.wake.store(true);
            }
        }
    }
    if (lock.owns_lock()) lock.unlock();
    const int64_t waited = hostClock_->nowNanoseconds() - started;
    if (waited > 0) timingCounters().stallMicros.fetch_add(static_cast<uint64_t>(waited) / 1000);
}

void EeScheduler::advanceIdleClock(uint64_t targetCycle) {
    while (clock_.cycles < targetCycle) {
        const uint64_t step = std::min<uint64_t>(targetCycle - clock_.cycles, 0xFFFFFFFFu);
        clock_.cycles += step;
        if (clock_.cycles - lastTickClock_ >= kTickCycles) tickTimersAndIop();
    }
}
