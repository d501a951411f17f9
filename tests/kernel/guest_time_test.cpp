// Guest time against simulated host time: vblank pacing, re-anchoring after a
// host stall, the firing order of due events, the idle clock jump, vsync
// waits and words, and interrupt delivery to the guest's handlers.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "kernel/vblank_period.h"
#include "runtime/timing_counters.h"
#include "tests/support/kernel/scheduler_fixture.h"

namespace vektest {
namespace {

// Runs guest code against a simulated host clock and compares when vblanks, alarms, timer
// interrupts and vsync waits come due. Guest functions leave host times or guest cycles in times
// and text in log, and stop the run themselves. Host time moves when the scheduler waits or a test
// advances the clock, guest time when cycles are charged or an idle wait jumps ahead, so the
// expected values are exact or bounded by one charge. Handlers and alarms are put straight into
// the kernel objects, after start(). Published counters can hold amounts from earlier runs, so
// several are compared as differences.
constexpr uint32_t kSpinPc = 0x100200;
constexpr uint32_t kHandlerPc = 0x100210;
constexpr uint32_t kChargeThenBlockPc = 0x100220;
constexpr uint32_t kWaitVsyncPc = 0x100230;
constexpr uint32_t kEndPc = 0x100240;
constexpr uint32_t kVsyncWordsPc = 0x100250;
constexpr uint32_t kWaitTargetPc = 0x100260;

constexpr int64_t kPeriod = 16'667'000;
constexpr uint64_t kPeriodCycles = 4'915'299;
constexpr uint32_t kT0Count = 0x10000000;
constexpr uint32_t kT0Mode = 0x10000010;
constexpr uint32_t kT0Comp = 0x10000020;
constexpr uint32_t kTimerCue = 0x80;
constexpr uint32_t kTimerCmpe = 0x100;

int64_t now() { return SchedulerTest::world().clock.nowNanoseconds(); }

// A guest that always runs ahead: it records the host time of each vblank,
// optionally stalls the host once, and stops after `counter` vblanks.
int64_t gStallAtVsync = 0;
// Applied once, right after vblank gStallAtVsync is recorded. With that at 0 no stall happens,
// since the list holds at least one entry when it is compared.
int64_t gStallNanos = 0;
void spinRecordingVblanks(uint8_t*, R5900Context*, PS2Runtime* runtime) {
    SchedulerTest& w = SchedulerTest::world();
    EeScheduler& s = runtime->scheduler();
    for (;;) {
        // A loop, so that vblanks that fired during one charge are each recorded and the list
        // stays as long as the count.
        while (w.times.size() < s.vsyncCount()) {
            w.times.push_back(now());
            // Advanced after the push: the stall leaves this vblank's time alone and shows in the
            // next one.
            if (static_cast<int64_t>(w.times.size()) == gStallAtVsync) w.clock.advance(gStallNanos);
        }
        if (static_cast<int>(s.vsyncCount()) >= w.counter) {
            s.requestStop();
            return;
        }
        // Returns with pc untouched, so the scheduler enters this function again from its start.
        // Progress therefore lives in the fixture, not in locals.
        if (s.consumeCycles(50'000)) return;
    }
}

class GuestTimeTest : public SchedulerTest {
protected:
    // The stall settings are globals, so each test starts with them cleared instead of inheriting
    // the values of the stall test.
    GuestTimeTest() {
        gStallAtVsync = 0;
        gStallNanos = 0;
    }
};

TEST_F(GuestTimeTest, AGuestThatRunsAheadGetsThirtyVblanksOnePeriodApartInHostTime) {
    guest.registerFunction(kSpinPc, spinRecordingVblanks);
    const int64_t started = clock.nowNanoseconds();
    const int64_t totalBefore = publishedVblankClock().totalNanos.load();
    const uint64_t pacingBefore = timingCounters().pacingMicros.load();
    counter = 30;
    start();
    addThread(2, 10, kSpinPc);
    run();

    ASSERT_EQ(times.size(), 30u);
    EXPECT_EQ(times[0], started + kPeriod);
    for (size_t i = 1; i < times.size(); ++i) EXPECT_EQ(times[i] - times[i - 1], kPeriod) << "vblank " << i + 1;
    EXPECT_EQ(publishedVblankClock().periodNanos.load(), kPeriod);
    EXPECT_EQ(publishedVblankClock().totalNanos.load() - totalBefore, 30 * kPeriod);
    EXPECT_EQ(publishedVblankClock().timeNanos.load(), times.back());
    // A lower bound with slack: 29 * 16,666 is 483,314 microseconds, against the 500,010 that
    // thirty periods of 16,667 make.
    EXPECT_GE(timingCounters().pacingMicros.load() - pacingBefore, 29u * 16'666u);
    EXPECT_EQ(guest.runtime().memory.vsyncCounter.load(), 30u);
}

// Records the guest clock at each vblank; stops after `counter` vblanks.
void spinRecordingVblankCycles(uint8_t*, R5900Context*, PS2Runtime* runtime) {
    SchedulerTest& w = SchedulerTest::world();
    EeScheduler& s = runtime->scheduler();
    for (;;) {
        while (w.times.size() < s.vsyncCount()) {
            w.times.push_back(now());
            w.note(std::to_string(s.clock()));
        }
        if (static_cast<int>(s.vsyncCount()) >= w.counter) {
            s.requestStop();
            return;
        }
        // The step is also the precision: a vblank is noticed at the end of the charge in which it
        // fell, less than 1,000 cycles late.
        if (s.consumeCycles(1'000)) return;
    }
}

TEST_F(GuestTimeTest, VideoMode3SpacesTheVblanksAfterTheFirstTwentyMillisecondsApart) {
    // The period is a global that outlives this test. The destructor puts it back even when the
    // ASSERT below returns early.
    struct RestorePeriod {
        ~RestorePeriod() { vblankPeriodMicros.store(kVblankPeriodNtscMicros); }
    } restore;
    // Set before start(), yet the first vblank still comes after kPeriodCycles; the new period
    // spaces the ones that follow.
    vblankPeriodMicros.store(kVblankPeriodPalMicros);
    guest.registerFunction(kSpinPc, spinRecordingVblankCycles);
    counter = 3;
    start();
    addThread(2, 10, kSpinPc);
    run();

    ASSERT_EQ(times.size(), 3u);
    EXPECT_EQ(times[1] - times[0], 20'000'000);
    EXPECT_EQ(times[2] - times[1], 20'000'000);
    // The guest sees each vblank within one charge of its cycle: 4,915,299, then 5,898,240 apart.
    const auto cycleAt = [&](size_t i) { return std::stoull(log[i]); };
    EXPECT_GE(cycleAt(0), kPeriodCycles);
    EXPECT_LT(cycleAt(0), kPeriodCycles + 1'000);
    EXPECT_GE(cycleAt(1), kPeriodCycles + 5'898'240);
    EXPECT_LT(cycleAt(1), kPeriodCycles + 5'898'240 + 1'000);
}

TEST_F(GuestTimeTest, AHostStallIsLostTimeAndIsNotCaughtUpWithABurst) {
    guest.registerFunction(kSpinPc, spinRecordingVblanks);
    const int64_t lostBefore = vblankLostNanos().load();
    counter = 9;
    gStallAtVsync = 5;
    gStallNanos = kPeriod + 100'000'000;  // vblank 6 fires 100 ms after its deadline
    start();
    addThread(2, 10, kSpinPc);
    run();

    ASSERT_EQ(times.size(), 9u);
    EXPECT_EQ(times[5] - times[4], kPeriod + 100'000'000);
    // Of the 100 ms delay one period is kept and the rest given up: 100,000,000 - 16,667,000 is
    // 83,333,000 ns. The kept period makes vblank 7 due at once, and vblank 8 then follows a full
    // period later.
    EXPECT_EQ(vblankLostNanos().load() - lostBefore, 100'000'000 - kPeriod);
    EXPECT_EQ(times[6], times[5]);  // re-anchored at the time vblank 6 fired
    EXPECT_EQ(times[7] - times[6], kPeriod);
    EXPECT_EQ(times[8] - times[7], kPeriod);
}

TEST(GuestTimeOrder, DueEventsOfOneCycleFireByKindThenIdThenScheduling) {
    const auto timed = [](uint64_t cycle, EeEventKind kind, uint32_t id, uint64_t sequence, int64_t deadline = 0,
                          uint64_t data = 0) { return EeTimedEvent{cycle, deadline, EeEvent{kind, id, data}, sequence}; };
    struct Case {
        const char* what;
        EeTimedEvent first;
        EeTimedEvent second;
    };
    // In the first four cases the event that must win has the later sequence, 9 against 1, so
    // going by the order of scheduling alone would give the wrong answer.
    const Case cases[] = {
        {"lower cycle first, whatever the kind", timed(10, EeEventKind::AlarmExpiry, 1, 9),
         timed(11, EeEventKind::VblankStart, 0, 1)},
        {"vblank start before vblank end", timed(10, EeEventKind::VblankStart, 0, 9),
         timed(10, EeEventKind::VblankEnd, 0, 1)},
        {"vblank end before an alarm", timed(10, EeEventKind::VblankEnd, 0, 9),
         timed(10, EeEventKind::AlarmExpiry, 1, 1)},
        {"the lower alarm id first", timed(10, EeEventKind::AlarmExpiry, 2, 9),
         timed(10, EeEventKind::AlarmExpiry, 5, 1)},
        {"then the order of scheduling", timed(10, EeEventKind::WakeWaiters, 3, 1),
         timed(10, EeEventKind::WakeWaiters, 3, 2)},
        {"the deadline takes no part", timed(10, EeEventKind::VblankStart, 0, 1, 900),
         timed(10, EeEventKind::VblankEnd, 0, 2, 100)},
        {"the data word takes no part", timed(10, EeEventKind::WakeWaiters, 3, 1, 0, 99),
         timed(10, EeEventKind::WakeWaiters, 3, 2, 0, 1)},
    };
    for (const Case& c : cases) {
        // Asked both ways round, because a comparison that answered true for both would not be an
        // order.
        EXPECT_TRUE(eeTimedEventFiresBefore(c.first, c.second)) << c.what;
        EXPECT_FALSE(eeTimedEventFiresBefore(c.second, c.first)) << c.what;
    }
}

// Records (thread, a0, a1, a2, clock) of each handler call; stops after `counter` calls.
void recordHandler(uint8_t*, R5900Context* ctx, PS2Runtime* runtime) {
    SchedulerTest& w = SchedulerTest::world();
    EeScheduler& s = runtime->scheduler();
    // The text reads thread:a0,a1,a2. An interrupt handler gets its cause and argument, an alarm
    // handler its id, ticks and argument.
    w.note(std::to_string(s.currentThreadId()) + ":" + std::to_string(ctx->s32(kRegA0)) + "," +
           std::to_string(ctx->s32(kRegA1)) + "," + std::to_string(ctx->s32(kRegA2)));
    w.times.push_back(static_cast<int64_t>(s.clock()));
    if (static_cast<int>(w.log.size()) == w.counter) s.requestStop();
    ctx->pc = 0;
}

void addHandler(EeScheduler& s, EeInterruptController controller, int32_t handlerId, uint32_t cause,
                uint32_t argument, int32_t orderKey, bool enabled = true, uint32_t pc = kHandlerPc) {
    EeInterruptHandler handler;
    handler.id = handlerId;
    handler.cause = cause;
    handler.handler = pc;
    handler.argument = argument;
    handler.enabled = enabled;
    // Lower keys run first, so -2 comes before -1 and 1001 before 1002; the key is independent of
    // the id.
    handler.orderKey = orderKey;
    s.kernelObjects().controller(controller).handlers[handlerId] = handler;
}

// Creates just the record. The expiry is a separate timed event with the same id, which the test
// schedules itself.
void addAlarm(EeScheduler& s, int32_t alarmId, uint32_t ticks, uint32_t argument) {
    EeAlarm alarm;
    alarm.id = alarmId;
    alarm.ticks = ticks;
    alarm.handler = kHandlerPc;
    alarm.argument = argument;
    s.kernelObjects().alarms[alarmId] = alarm;
}

TEST_F(GuestTimeTest, AlarmsDueWithTheVblankRunAfterItsInterruptAndByAlarmId) {
    guest.registerFunction(kHandlerPc, recordHandler);
    counter = 3;
    start();  // thread 1 ends at once: everything runs on invocation threads
    addHandler(scheduler(), EeInterruptController::Intc, 1, 2, 0x99, -1);
    // The handler sees the low 16 bits of the ticks: 0x10005 is logged as 5. The argument 0x55 is
    // logged as 85.
    addAlarm(scheduler(), 5, 0x10005, 0x55);
    addAlarm(scheduler(), 2, 7, 0x22);
    // Both events share the cycle of the first vblank, and alarm 5 is scheduled first so that the
    // order of scheduling would give the wrong result.
    scheduler().scheduleTimedEvent(kPeriodCycles, 0, EeEvent{EeEventKind::AlarmExpiry, 5, 0});
    scheduler().scheduleTimedEvent(kPeriodCycles, 0, EeEvent{EeEventKind::AlarmExpiry, 2, 0});
    run();

    EXPECT_EQ(log, (std::vector<std::string>{"-1:2,153,0", "-1:2,7,34", "-1:5,5,85"}));
    EXPECT_TRUE(scheduler().kernelObjects().alarms.empty());  // alarms fire once
}

// Thread 1: charges cycles up to gChargeTarget, then waits for good.
uint64_t gChargeTarget = 0;
void chargeThenBlock(uint8_t*, R5900Context*, PS2Runtime* runtime) {
    EeScheduler& s = runtime->scheduler();
    // The guard keeps the unsigned subtraction from wrapping when the clock has already passed the
    // target, and makes a target of 0 charge nothing.
    if (s.clock() < gChargeTarget) s.consumeCycles(static_cast<uint32_t>(gChargeTarget - s.clock()));
    s.waitExternal(EeWaitKind::External, 1, 1, {});
}

TEST_F(GuestTimeTest, IdleJumpsTheClockAMillionCyclesToTheVblankAndTheTimersWithIt) {
    guest.registerFunction(kChargeThenBlockPc, chargeThenBlock);
    guest.registerFunction(kHandlerPc, recordHandler);
    const int64_t started = clock.nowNanoseconds();
    const uint64_t stallBefore = timingCounters().stallMicros.load();
    // Thread 1 charges up to cycle 3,915,299 and then blocks, which leaves the last million cycles
    // before the vblank idle.
    gChargeTarget = kPeriodCycles - 1'000'000;
    counter = 1;
    start(kChargeThenBlockPc);  // resets the timers
    // T0 should end at 4,915,299 / 2 = 2,457,649, which after 37 wraps of the 16-bit count reads
    // 32,817.
    guest.runtime().memory.writeIORegister(kT0Mode, kTimerCue);  // counting, no interrupt
    addHandler(scheduler(), EeInterruptController::Intc, 1, 2, 0, -1);
    run();

    ASSERT_EQ(log, (std::vector<std::string>{"-1:2,0,0"}));
    // The handler's clock: the vblank's cycle plus its own dispatch charge.
    EXPECT_EQ(times[0], static_cast<int64_t>(kPeriodCycles + EeScheduler::kDispatchCycles));
    // T0 counts at half the EE clock and has seen every cycle up to the vblank.
    EXPECT_EQ(guest.runtime().memory.readIORegister(kT0Count), (kPeriodCycles / 2) % 65536);
    EXPECT_EQ(clock.nowNanoseconds(), started + kPeriod);
    EXPECT_GE(timingCounters().stallMicros.load() - stallBefore, 16'666u);
}

TEST_F(GuestTimeTest, ATimerInterruptDueBeforeTheVblankEndsTheIdleWaitAtItsCycle) {
    guest.registerFunction(kChargeThenBlockPc, chargeThenBlock);
    guest.registerFunction(kHandlerPc, recordHandler);
    const int64_t started = clock.nowNanoseconds();
    gChargeTarget = 0;
    counter = 1;
    start(kChargeThenBlockPc);
    // The compare value goes in before the mode write that starts the count and enables the
    // compare interrupt.
    guest.runtime().memory.writeIORegister(kT0Comp, 1000);
    guest.runtime().memory.writeIORegister(kT0Mode, kTimerCue | kTimerCmpe);
    addHandler(scheduler(), EeInterruptController::Intc, 1, 9, 0x9, -1);
    run();

    ASSERT_EQ(log, (std::vector<std::string>{"-1:9,9,0"}));
    // Thread 1 blocked at cycle 8; 1,000 ticks of T0 are 2,000 cycles.
    EXPECT_EQ(times[0], static_cast<int64_t>(8 + 2000 + EeScheduler::kDispatchCycles));
    // The wait began at cycle 8, so just 2,000 cycles pass in host time: at 294,912 cycles per ms
    // that is 6,781.7 ns, rounded up to 6,782.
    EXPECT_EQ(clock.nowNanoseconds(), started + guest_time::cyclesToNanosCeil(2000));
}

// Waits for the next vsync; the continuation notes the thread.
void waitNextVsync(uint8_t*, R5900Context*, PS2Runtime* runtime) {
    EeScheduler& s = runtime->scheduler();
    s.waitVSync(s.vsyncCount(), 0, [](R5900Context& resumed) {
        SchedulerTest::world().note(std::to_string(SchedulerTest::world().scheduler().currentThreadId()));
        // Without a new pc the thread would go back into waitNextVsync and wait again.
        resumed.pc = kEndPc;
    });
}

void endOrStop(uint8_t*, R5900Context* ctx, PS2Runtime* runtime) {
    SchedulerTest& w = SchedulerTest::world();
    if (static_cast<int>(w.log.size()) >= w.counter) runtime->scheduler().requestStop();
    ctx->pc = 0;
}

TEST_F(GuestTimeTest, VsyncWaitersAreReleasedInAscendingThreadId) {
    guest.registerFunction(kWaitVsyncPc, waitNextVsync);
    guest.registerFunction(kEndPc, endOrStop);
    counter = 3;
    start();
    // Added as 7, 3, 5 so that neither the order of adding nor its reverse matches the expected 3,
    // 5, 7.
    addThread(7, 10, kWaitVsyncPc);
    addThread(3, 10, kWaitVsyncPc);
    addThread(5, 10, kWaitVsyncPc);
    run();

    EXPECT_EQ(log, (std::vector<std::string>{"3", "5", "7"}));
}

// Waits for vsync target `a0` with a negative result (the field parity).
void waitForTarget(uint8_t*, R5900Context* ctx, PS2Runtime* runtime) {
    runtime->scheduler().waitVSync(ctx->u64(kRegA0), -1, [](R5900Context& resumed) {
        SchedulerTest& w = SchedulerTest::world();
        w.note("count " + std::to_string(w.scheduler().vsyncCount()) + " v0 " +
               std::to_string(resumed.gpr[kRegV0].s64[0]));
        resumed.pc = kEndPc;
    });
}

TEST_F(GuestTimeTest, AVsyncWaitEndsOnceTheCountIsAboveTheTargetWithTheFieldParity) {
    guest.registerFunction(kWaitTargetPc, waitForTarget);
    guest.registerFunction(kEndPc, endOrStop);
    counter = 2;
    start();
    // The thread with the lower id gets the higher target. Target 9 is passed at count 10 and
    // target 10 at count 11, so thread 3 ends its wait first.
    addThread(2, 10, kWaitTargetPc).context.setReg32(kRegA0, 10);
    addThread(3, 10, kWaitTargetPc).context.setReg32(kRegA0, 9);
    run();

    EXPECT_EQ(log, (std::vector<std::string>{"count 10 v0 1", "count 11 v0 0"}));
}

constexpr uint32_t kFlagAddress = 0x1000;
constexpr uint32_t kCountAddress = 0x1008;

std::string vsyncWords(const uint8_t* rdram) {
    uint32_t flag = 0;
    uint64_t count = 0;
    std::memcpy(&flag, rdram + kFlagAddress, sizeof(flag));
    std::memcpy(&count, rdram + kCountAddress, sizeof(count));
    return std::to_string(flag) + " " + std::to_string(count);
}

// Arms the vsync words, then looks at them after the next two vblanks.
void armAndWatchVsyncWords(uint8_t* rdram, R5900Context*, PS2Runtime* runtime) {
    SchedulerTest& w = SchedulerTest::world();
    EeScheduler& s = runtime->scheduler();
    const uint32_t pattern = 0xAA;
    // This function leaves pc alone, so each wait comes back to its start, and the vblank count
    // tells which visit this is.
    switch (s.vsyncCount()) {
        case 0:
            // Covers the flag, the gap and the 8-byte count. With all bytes set, the zeros in the
            // armed note can come only from setVSyncFlag.
            std::memset(rdram + kFlagAddress, 0xFF, 16);
            s.setVSyncFlag(kFlagAddress, kCountAddress);
            w.note("armed " + vsyncWords(rdram));
            break;
        case 1:
            w.note("vblank 1 " + vsyncWords(rdram));
            std::memcpy(rdram + kFlagAddress, &pattern, sizeof(pattern));
            // Just the low four bytes are written. The count is 1 here, so its upper half is zero
            // and it reads back as 170.
            std::memcpy(rdram + kCountAddress, &pattern, sizeof(pattern));
            break;
        default:
            w.note("vblank 2 " + vsyncWords(rdram));
            s.requestStop();
            return;
    }
    s.waitVSync(s.vsyncCount(), 0, {});
}

TEST_F(GuestTimeTest, ArmedVsyncWordsServeOnlyTheNextVblank) {
    guest.registerFunction(kVsyncWordsPc, armAndWatchVsyncWords);
    start();
    addThread(2, 10, kVsyncWordsPc);
    run();

    EXPECT_EQ(log, (std::vector<std::string>{"armed 0 0", "vblank 1 1 1", "vblank 2 170 170"}));
}

TEST_F(GuestTimeTest, VsyncWordsMayLieInTheScratchpad) {
    start();
    uint8_t* word = guest.runtime().memory.getScratchpad() + 0x100;
    std::memset(word, 0x5A, 4);
    // The flag is cleared as it is armed, so the effect can be checked without run().
    scheduler().setVSyncFlag(0x70000100, 0);
    EXPECT_EQ(word[0], 0);
    EXPECT_EQ(word[3], 0);
}

TEST_F(GuestTimeTest, AVsyncWordThatRunsPastTheEndOfGuestMemoryIsNotWritten) {
    start();
    uint8_t* tail = guest.rdram() + 0x1FFFFF8;
    std::memset(tail, 0x5A, 8);
    // 0x01FFFFFC + 8 is 0x02000004, four bytes past the 32 MB end. The address is also not a
    // multiple of 8.
    scheduler().setVSyncFlag(0, 0x01FFFFFC);  // an 8-byte count there would cross the end
    EXPECT_EQ(tail[4], 0x5A);
    EXPECT_EQ(tail[7], 0x5A);
    scheduler().setVSyncFlag(0x01FFFFFC, 0);  // a 4-byte flag fits
    EXPECT_EQ(tail[4], 0);
    EXPECT_EQ(tail[7], 0);
    // Byte 3 lies just below the flag and shows that the write did not start early.
    EXPECT_EQ(tail[3], 0x5A);
}

TEST_F(GuestTimeTest, DeliveryHonoursTheCauseMaskAndRunsHandlersInOrderOfTheirKeys) {
    constexpr uint32_t kNoCodePc = 0x100270;
    guest.registerFunction(kHandlerPc, recordHandler);
    start();
    EeScheduler& s = scheduler();
    addHandler(s, EeInterruptController::Dmac, 1, 5, 1, -1);
    addHandler(s, EeInterruptController::Dmac, 2, 5, 2, -2);
    addHandler(s, EeInterruptController::Dmac, 3, 5, 3, 1001);
    addHandler(s, EeInterruptController::Dmac, 4, 5, 4, 1002);
    // Keys -3 and -4 would put handlers 5 and 6 ahead of the others for this cause, so their
    // absence from the log shows they were skipped.
    addHandler(s, EeInterruptController::Dmac, 5, 5, 5, -3, false);             // disabled
    addHandler(s, EeInterruptController::Dmac, 6, 5, 6, -4, true, kNoCodePc);   // no guest code
    addHandler(s, EeInterruptController::Dmac, 7, 40, 7, 0);
    addHandler(s, EeInterruptController::Intc, 8, 5, 8, -9);                    // the other controller
    // A reference into the kernel object, so the assignments below change what raiseInterrupt
    // checks.
    uint32_t& mask = s.kernelObjects().controller(EeInterruptController::Dmac).causeMask;

    mask = 0;
    // A masked interrupt is dropped, not held: opening the mask later does not bring this one
    // back, and the log has cause 5 just once for each handler that runs.
    s.raiseInterrupt(EeInterruptController::Dmac, 5);
    EXPECT_EQ(s.queuedInvocationCount(), 0u);
    s.raiseInterrupt(EeInterruptController::Dmac, 40);  // causes above 31 ignore the mask
    EXPECT_EQ(s.queuedInvocationCount(), 1u);
    mask = 0xFFFFFFFFu;
    s.raiseInterrupt(EeInterruptController::Dmac, 5);
    counter = 5;
    run();

    EXPECT_EQ(log, (std::vector<std::string>{"-1:40,7,0", "-1:5,2,0", "-1:5,1,0", "-1:5,3,0", "-1:5,4,0"}));
}

}  // namespace
}  // namespace vektest
