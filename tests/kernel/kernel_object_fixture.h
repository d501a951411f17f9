#pragma once
// A started scheduler with thread 1 current, for tests that call the kernel
// operations and the kernel-call handlers directly, plus ways to put a thread
// into each state without running guest code.

#include <cstdint>

#include "kernel/ee_scheduler.h"
#include "runtime/guest_function.h"
#include "tests/support/kernel/scheduler_fixture.h"

namespace vektest {

class KernelTest : public SchedulerTest {
public:
    // Starts the scheduler (thread 1 at pc 0) and makes thread 1 current.
    void begin();

    // A created, started (ready) thread with that priority; answers its id.
    int32_t readyThread(uint32_t priority, uint32_t entry = 0x100000);
    // A created, never started thread.
    int32_t dormantThread(uint32_t priority, uint32_t entry = 0x100000);

    // Parks a ready thread as blockCurrent would: waiting with the record,
    // queued on its semaphore or event flag.
    void park(int32_t id, EeWaitRecord wait);
    void parkOnSema(int32_t id, int32_t semaId);
    void parkSleeping(int32_t id);
    void parkOnEventFlag(int32_t id, int32_t flagId, uint32_t wanted, uint32_t mode, uint32_t resultAddress = 0);

    EeThread& thread(int32_t id) { return *scheduler().findThread(id); }
    // v0 of a thread's active context, as a signed 32-bit value.
    int32_t v0Of(int32_t id) { return thread(id).activeContext().s32(kRegV0); }
    uint8_t* rdram() { return guest.rdram(); }
    R5900Context& ctx() { return guest.ctx(); }
    PS2Runtime& runtime() { return guest.runtime(); }

    // Runs a kernel-call handler on ctx() with a0-a3 set as 32-bit values
    // (sign-extended, as the generated code leaves them); answers v0 as a
    // signed 32-bit value.
    int32_t call(GuestFunction handler, uint32_t a0 = 0, uint32_t a1 = 0, uint32_t a2 = 0, uint32_t a3 = 0) {
        const uint32_t args[] = {a0, a1, a2, a3};
        for (int i = 0; i < 4; ++i) ctx().setReg32(kRegA0 + i, static_cast<int32_t>(args[i]));
        handler(rdram(), &ctx(), &runtime());
        return ctx().s32(kRegV0);
    }
};

}  // namespace vektest
