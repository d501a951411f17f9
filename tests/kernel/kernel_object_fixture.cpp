/*
 * Builds thread states step by step: dormantThread creates a thread, readyThread also starts it,
 * and the park functions turn a ready thread into a waiting one. begin() has to come first,
 * because the rest works on the started scheduler. A setup step that fails throws, which ends the
 * test before it checks a state that was not reached.
 */
#include "tests/kernel/kernel_object_fixture.h"

#include <stdexcept>

#include "kernel/kernel_threads.h"

namespace vektest {

void KernelTest::begin() {
    start(0);
    scheduler().ensureCurrentThread(guest.ctx(), guest.rdram());
}

int32_t KernelTest::dormantThread(uint32_t priority, uint32_t entry) {
    EeThreadParam param;
    param.entry = entry;
    param.priority = priority;
    const int32_t id = scheduler().createThread(param);
    // Id 1 belongs to the main thread and errors are negative, so a created thread has at least id
    // 2.
    if (id < 2) throw std::runtime_error("thread not created");
    return id;
}

int32_t KernelTest::readyThread(uint32_t priority, uint32_t entry) {
    const int32_t id = dormantThread(priority, entry);
    if (scheduler().startThread(id, 0, guest.ctx(), true) != 0) throw std::runtime_error("thread not started");
    return id;
}

void KernelTest::park(int32_t id, EeWaitRecord wait) {
    EeThread& t = thread(id);
    if (t.state != EeThreadState::Ready) throw std::runtime_error("only a ready thread can be parked");
    scheduler().retireThread(t);  // out of its ready level; a just-started thread has no counts to lose
    if (const auto* sema = std::get_if<SemaWait>(&wait.data)) {
        scheduler().findSema(static_cast<int32_t>(sema->semaphoreId))->waiters.push_back(id);
    } else if (const auto* flag = std::get_if<EventFlagWait>(&wait.data)) {
        scheduler().findEventFlag(static_cast<int32_t>(flag->flagId))->waiters.push_back(id);
    }
    // Moved only now, because sema and flag point into wait.
    t.wait = std::move(wait);
    t.state = EeThreadState::Waiting;
}

void KernelTest::parkOnSema(int32_t id, int32_t semaId) {
    park(id, EeWaitRecord{EeWaitKind::Semaphore, SemaWait{static_cast<uint32_t>(semaId)}, {}});
}

// A sleeping thread waits on no object, so park() adds it to no waiter list.
void KernelTest::parkSleeping(int32_t id) { park(id, EeWaitRecord{EeWaitKind::Sleep, std::monostate{}, {}}); }

void KernelTest::parkOnEventFlag(int32_t id, int32_t flagId, uint32_t wanted, uint32_t mode,
                                 uint32_t resultAddress) {
    park(id, EeWaitRecord{EeWaitKind::EventFlag,
                          EventFlagWait{static_cast<uint32_t>(flagId), wanted, mode, resultAddress}, {}});
}

}  // namespace vektest
