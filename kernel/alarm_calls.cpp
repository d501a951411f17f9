// The alarm calls: SetAlarm records the caller's gp for the handler's later
// run; cancelling an alarm that already fired answers -1.

#include "kernel/ee_scheduler.h"
#include "kernel/kernel_call_context.h"
#include "kernel/kernel_call_handlers.h"
#include "kernel/kernel_error_codes.h"

namespace ps2_syscalls {

namespace {

constexpr uint32_t kAlarmTimeMask = 0xFFFF;  // the time count is 16 bits

// Takes the time count, handler and handler argument from the guest's first three arguments, and
// answers the alarm's id or a negative error in v0. A count of 0x10005 becomes 5; 0x10000 becomes
// 0, which the scheduler treats as one tick.
void setAlarm(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    EeScheduler* scheduler = schedulerFor(rdram, ctx, runtime);
    if (scheduler == nullptr) return ctx->setV0Signed(kernel_error::kGeneral);
    ctx->setV0Signed(scheduler->setAlarm(argument(ctx, 0) & kAlarmTimeMask, argument(ctx, 1), argument(ctx, 2),
                                         ctx->u32(kRegGp), ctx->u32(kRegSp)));
}

// Answers 0 when the alarm was still pending; a second cancel of the same id finds nothing and
// gets the error.
void cancelAlarm(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    EeScheduler* scheduler = schedulerFor(rdram, ctx, runtime);
    if (scheduler == nullptr) return ctx->setV0Signed(kernel_error::kGeneral);
    ctx->setV0Signed(scheduler->cancelAlarm(signedArgument(ctx, 0)));
}

}  // namespace

void SetAlarm(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) { setAlarm(rdram, ctx, runtime); }
// Needs no interrupt variant, because setting an alarm only queues a timed event and readies no
// thread.
void iSetAlarm(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) { setAlarm(rdram, ctx, runtime); }

void CancelAlarm(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) { cancelAlarm(rdram, ctx, runtime); }
void iCancelAlarm(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) { cancelAlarm(rdram, ctx, runtime); }
void ReleaseAlarm(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) { cancelAlarm(rdram, ctx, runtime); }
void iReleaseAlarm(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) { cancelAlarm(rdram, ctx, runtime); }

// Leaves the scheduler alone, so alarms already set stay pending.
void InitAlarm(uint8_t*, R5900Context* ctx, PS2Runtime*) { ctx->setV0(0); }

}  // namespace ps2_syscalls
