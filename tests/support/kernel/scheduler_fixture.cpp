/*
 * Drives the scheduler for tests on a simulated clock. Construction publishes the fixture through
 * active_ so that free guest functions can reach it; start launches the main thread and queues the
 * stop event, and the two add methods put further threads beside it.
 */
#include "tests/support/kernel/scheduler_fixture.h"

namespace vektest {

SchedulerTest* SchedulerTest::active_ = nullptr;

SchedulerTest::SchedulerTest() {
    scheduler().setHostClock(clock);
    active_ = this;
}

// From here on world() must not be called, since it dereferences this pointer.
SchedulerTest::~SchedulerTest() { active_ = nullptr; }

void SchedulerTest::start(uint32_t mainPc) {
    // Set first because start below is handed this context.
    guest.ctx().pc = mainPc;
    scheduler().start(guest.rdram(), guest.ctx());
    scheduler().scheduleTimedEvent(kRunLimitCycles, 0, EeEvent{EeEventKind::Stop, 0, 0});
}

EeThread& SchedulerTest::addThread(int32_t id, uint32_t priority, uint32_t pc) {
    EeThread thread;
    thread.id = id;
    thread.initialPriority = thread.currentPriority = priority;
    thread.context.pc = pc;
    EeThread& added = scheduler().insertThread(std::move(thread));
    scheduler().makeReady(added, false);
    return added;
}

EeThread& SchedulerTest::addSleepingThread(int32_t id, uint32_t priority, uint32_t pc) {
    EeThread thread;
    thread.id = id;
    thread.initialPriority = thread.currentPriority = priority;
    thread.context.pc = pc;
    // Set before insertion, and makeReady is not called, so the thread begins parked.
    thread.state = EeThreadState::Waiting;
    thread.wait.kind = EeWaitKind::Sleep;
    return scheduler().insertThread(std::move(thread));
}

}  // namespace vektest
