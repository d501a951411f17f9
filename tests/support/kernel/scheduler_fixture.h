#pragma once
// A fixture for scheduler tests: a runtime with guest memory, the scheduler on
// a simulated host clock, hand-written guest functions registered at guest
// PCs, and a record that those functions write into. Every run ends at the
// latest at a guest-cycle limit, so a wrong schedule fails instead of hanging.

#include <cstdint>
#include <string>
#include <vector>

#include "kernel/ee_scheduler.h"
#include "platform/host_clock.h"
#include "tests/support/runtime/guest_harness.h"

namespace vektest {

// Members are public: the guest functions of the tests are free functions.
class SchedulerTest : public GuestTest {
public:
    // Guest cycles after which every run is stopped.
    static constexpr uint64_t kRunLimitCycles = 2'000'000'000;

    SchedulerTest();
    ~SchedulerTest() override;

    // The fixture of the running test, for the guest functions.
    static SchedulerTest& world() { return *active_; }

    EeScheduler& scheduler() { return guest.runtime().scheduler(); }
    // Starts the scheduler with thread 1 at mainPc (0: thread 1 ends at its first dispatch).
    void start(uint32_t mainPc = 0);
    // Adds a ready thread at the back of its level, on a fresh context at pc.
    EeThread& addThread(int32_t id, uint32_t priority, uint32_t pc);
    // Adds a thread that waits (sleep) until released.
    EeThread& addSleepingThread(int32_t id, uint32_t priority, uint32_t pc);
    void run() { scheduler().run(); }
    void note(const std::string& line) { log.push_back(line); }

    platform::ManualHostClock clock{1'000'000'000};
    std::vector<std::string> log;
    std::vector<int64_t> times;
    int counter = 0;

private:
    static SchedulerTest* active_;
};

}  // namespace vektest
