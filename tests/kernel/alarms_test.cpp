// Alarms: the tick of 18,875 cycles and 64 µs, 16-bit tick counts (0 counts
// as 1), the handler's registers, cancellation and handlers without code.

#include <gtest/gtest.h>

#include <string>

#include "tests/kernel/kernel_object_fixture.h"

namespace vektest {
namespace {

constexpr uint32_t kAlarmPc = 0x100500;
constexpr uint32_t kNoCodePc = 0x100510;
constexpr int64_t kStartNanos = 1'000'000'000;  // the fixture clock's start

// Notes when it runs and with which registers, then ends the run.
void noteAlarm(uint8_t*, R5900Context* ctx, PS2Runtime* runtime) {
    SchedulerTest& w = SchedulerTest::world();
    w.note("a0=" + std::to_string(ctx->u32(kRegA0)) + " a1=" + std::to_string(ctx->u32(kRegA1)) +
           " a2=" + std::to_string(ctx->u32(kRegA2)) + " gp=" + std::to_string(ctx->u32(kRegGp)));
    w.times.push_back(static_cast<int64_t>(runtime->scheduler().clock()));
    w.times.push_back(w.clock.nowNanoseconds() - kStartNanos);
    runtime->scheduler().requestStop();
}

using AlarmsTest = KernelTest;

TEST_F(AlarmsTest, AnAlarmOfZeroTicksFiresAfterOneTickWithIdTicksArgumentAndGp) {
    guest.registerFunction(kAlarmPc, noteAlarm);
    begin();
    const int32_t id = scheduler().setAlarm(0, kAlarmPc, 77, 0x5000, 0x6000);
    ASSERT_EQ(id, 1);
    run();  // thread 1 ends at pc 0; the clock idles forward to the alarm

    EXPECT_EQ(log, (std::vector<std::string>{"a0=1 a1=0 a2=77 gp=20480"}));
    ASSERT_EQ(times.size(), 2u);
    EXPECT_EQ(times[0], 18'875 + static_cast<int64_t>(EeScheduler::kDispatchCycles));
    EXPECT_EQ(times[1], 64'000);
    EXPECT_TRUE(scheduler().kernelObjects().alarms.empty());  // it fires once
    EXPECT_EQ(scheduler().cancelAlarm(id), -1);               // already fired
}

TEST_F(AlarmsTest, OnlyTheLow16BitsOfTheTicksCount) {
    guest.registerFunction(kAlarmPc, noteAlarm);
    begin();
    ASSERT_GT(scheduler().setAlarm(0x10005, kAlarmPc, 0, 0, 0), 0);
    EXPECT_EQ(scheduler().nextEventCycle(), 5u * 18'875u);
}

TEST_F(AlarmsTest, CancellingRemovesTheTimedEventAndAHandlerWithoutCodeIsRefused) {
    guest.registerFunction(kAlarmPc, noteAlarm);
    begin();
    const size_t eventsBefore = scheduler().timedEventCount();
    EXPECT_EQ(scheduler().setAlarm(3, 0, 0, 0, 0), -1);
    EXPECT_EQ(scheduler().setAlarm(3, kNoCodePc, 0, 0, 0), -1);
    const int32_t id = scheduler().setAlarm(3, kAlarmPc, 0, 0, 0);
    ASSERT_GT(id, 0);
    EXPECT_EQ(scheduler().timedEventCount(), eventsBefore + 1);
    EXPECT_EQ(scheduler().cancelAlarm(id), 0);
    EXPECT_EQ(scheduler().timedEventCount(), eventsBefore);
    EXPECT_EQ(scheduler().cancelAlarm(id), -1);
}

}  // namespace
}  // namespace vektest
