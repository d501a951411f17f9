// The scheduler's life cycle: construction, start, stop, posted events, the
// adoption of a current thread by kernel handlers, and thread lookups.

#include "kernel/ee_scheduler.h"

#include <unistd.h>

#include <cstdio>

#include "platform/host_clock.h"
#include "runtime/ps2_runtime.h"

EeScheduler::EeScheduler(PS2Runtime& runtime)
    : runtime_(runtime), hostClock_(&platform::realHostClock()), clock_(runtime.guestClock) {
    clock_.cycles = 0;
    clock_.attentionCycle = kTickCycles;
    clock_.wake.store(false);
}

EeScheduler::~EeScheduler() { requestStop(); }

void EeScheduler::setHostClock(platform::HostClock& clock) {
    hostClock_ = &clock;
    realHostClock_ = dynamic_cast<platform::RealHostClock*>(&clock) != nullptr;
}

void EeScheduler::setCurrentId(int32_t id) {
    currentId_ = id;
    current_ = findThread(id);
    publishedCurrentId_.store(id, std::memory_order_relaxed);
}

void EeScheduler::start(uint8_t* rdram, const R5900Context& mainContext) {
    hostThreadId_ = static_cast<uint32_t>(::gettid());
    rdram_ = rdram;

    readyLevels_.clear();
    // Stacks kept for the old threads are free again: those threads are gone.
    for (const auto& [key, stack] : invocationStacks_) freeInvocationStacks_.push_back(stack);
    invocationStacks_.clear();
    threads_.clear();
    objects_.reset();
    nextThreadId_ = 2;
    nextInvocationThreadId_ = -1;
    setCurrentId(0);
    switchPending_ = false;
    preempted_ = false;
    inInterruptHandler_ = false;
    timerInterruptBits_ = 0;
    clock_.cycles = 0;
    lastTickClock_ = 0;
    sliceEnd_ = kTimeSlice;
    // A stop asked of the runtime before the game thread got here still holds:
    // clearing it would leave run() going while the runtime waits for it to end.
    const bool stopAlreadyAsked = runtime_.isStopRequested();
    stop_.store(stopAlreadyAsked);
    clock_.wake.store(stopAlreadyAsked);
    snapshotCountdown_ = 0;

    {
        std::lock_guard<std::mutex> lock(mutex_);
        postedEvents_.clear();
        eventsPosted_.store(false);
        timedEvents_.clear();
        recomputeNextEventCycleLocked();
        queuedInvocations_.clear();
    }

    vsyncCount_.store(0, std::memory_order_release);
    vsyncFlagAddress_ = 0;
    vsyncCountAddress_ = 0;
    vsyncCallback_ = VSyncCallback{};
    timedEventSequence_ = 0;
    invocationSequence_ = 0;
    runtime_.memory.vsyncCounter.store(0);
    runtime_.memory.resetTimers();

    EeThread main;
    main.id = kMainThreadId;
    main.context = mainContext;
    main.entry = mainContext.pc;
    main.gp = mainContext.u32(kRegGp);
    main.state = EeThreadState::Ready;
    insertThread(std::move(main));
    readyLevels_.pushBack(0, kMainThreadId);

    scheduleTimedEvent(clock_.cycles + guest_time::kFirstVblankCycles,
                       hostClock_->nowNanoseconds() + guest_time::kFirstVblankNanos,
                       EeEvent{EeEventKind::VblankStart, 0, 0});
    publishSnapshot();
}

void EeScheduler::requestStop() {
    if (!stop_.exchange(true)) {
        std::printf("[vek] EeScheduler::requestStop (thread corrente %d)\n",
                    publishedCurrentId_.load(std::memory_order_relaxed));
        std::fflush(stdout);
    }
    clock_.wake.store(true);
    // Taking the lock orders the flag before a waiter's test of it, so the
    // notification cannot fall between that test and the waiter's sleep.
    { std::lock_guard<std::mutex> lock(mutex_); }
    signal_.notify_all();
}

void EeScheduler::postEvent(const EeEvent& event) {
    if (event.kind == EeEventKind::Stop) {
        requestStop();
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        postedEvents_.push_back(event);
        // Both sequentially consistent: the pump clears wake before it reads
        // the posted flag, so one of the two sees the other's store.
        eventsPosted_.store(true);
        clock_.wake.store(true);
    }
    signal_.notify_one();
}

void EeScheduler::adoptCurrentThread(const R5900Context& caller, uint8_t* rdram) {
    if (hostThreadId_ == 0) {
        start(rdram, caller);
        makeNextReadyCurrent();
    } else {
        rdram_ = rdram;
        if (EeThread* main = findThread(kMainThreadId)) {
            if (main->state == EeThreadState::Ready) readyLevels_.erase(main->currentPriority, main->id);
            main->state = EeThreadState::Running;
            setCurrentId(main->id);
        }
    }
    setSliceEnd(clock_.cycles + kTimeSlice);
    preempted_ = false;
}

R5900Context* EeScheduler::currentThreadRecord() {
    EeThread* thread = currentThread();
    return thread != nullptr ? &thread->activeContext() : nullptr;
}

EeThread* EeScheduler::findThread(int32_t id) {
    const auto it = threads_.find(id);
    return it != threads_.end() ? &it->second : nullptr;
}

const EeThread* EeScheduler::findThread(int32_t id) const {
    const auto it = threads_.find(id);
    return it != threads_.end() ? &it->second : nullptr;
}
