// The alarm calls: the 16-bit time, the caller's gp and sp, and the names
// that cancel.

#include <gtest/gtest.h>

#include "kernel/kernel_call_handlers.h"
#include "tests/kernel/kernel_object_fixture.h"

namespace vektest {
namespace {

// The constructor binds a function here, because setting an alarm is refused for a handler without
// code.
constexpr uint32_t kAlarmPc = 0x100C00;

// Does nothing but return to its caller; these tests never run the scheduler, they only need a
// handler to exist.
void alarmHandler(uint8_t*, R5900Context* ctx, PS2Runtime*) { ctx->pc = ctx->u32(kRegRa); }

class AlarmCallsTest : public KernelTest {
public:
    AlarmCallsTest() { guest.registerFunction(kAlarmPc, alarmHandler); }
    // Calls a kernel function as a guest would: arguments in a0 to a2, the signed answer from v0.
    // Other registers, such as gp and sp, keep what the test put there.
    int32_t call(GuestFunction handler, uint32_t a0 = 0, uint32_t a1 = 0, uint32_t a2 = 0) {
        ctx().setReg32(kRegA0, static_cast<int32_t>(a0));
        ctx().setReg32(kRegA1, static_cast<int32_t>(a1));
        ctx().setReg32(kRegA2, static_cast<int32_t>(a2));
        handler(rdram(), &ctx(), &runtime());
        return ctx().s32(kRegV0);
    }
};

TEST_F(AlarmCallsTest, SetAlarmPassesTheLow16BitsAndTheCallersGpAndSp) {
    begin();
    ctx().setReg32(kRegGp, 0x7000);
    ctx().setReg32(kRegSp, 0x1F000);
    const int32_t id = call(&ps2_syscalls::SetAlarm, 0x12345, kAlarmPc, 0x42);
    ASSERT_EQ(id, 1);
    const EeAlarm& alarm = scheduler().kernelObjects().alarms.at(id);
    // 0x12345 & 0xFFFF = 0x2345.
    EXPECT_EQ(alarm.ticks, 0x2345u);
    EXPECT_EQ(alarm.handler, kAlarmPc);
    EXPECT_EQ(alarm.argument, 0x42u);
    EXPECT_EQ(alarm.gp, 0x7000u);
    EXPECT_EQ(alarm.sp, 0x1F000u);
    EXPECT_EQ(call(&ps2_syscalls::iSetAlarm, 1, 0, 0), -1);  // no handler
}

TEST_F(AlarmCallsTest, EveryCancellingNameCancelsOnce) {
    begin();
    for (const GuestFunction cancel : {&ps2_syscalls::CancelAlarm, &ps2_syscalls::iCancelAlarm,
                                       &ps2_syscalls::ReleaseAlarm, &ps2_syscalls::iReleaseAlarm}) {
        // Each name gets a new alarm, so it must cancel by itself. The ReleaseAlarm that follows
        // answers -1 because the id is already gone.
        const int32_t id = call(&ps2_syscalls::SetAlarm, 10, kAlarmPc);
        ASSERT_GT(id, 0);
        EXPECT_EQ(call(cancel, static_cast<uint32_t>(id)), 0);
        EXPECT_EQ(call(&ps2_syscalls::ReleaseAlarm, static_cast<uint32_t>(id)), -1);
    }
    EXPECT_EQ(call(&ps2_syscalls::InitAlarm), 0);
}

}  // namespace
}  // namespace vektest
