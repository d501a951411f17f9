/*
 * Carries a kernel call from guest registers to the scheduler and back: the caller is adopted as
 * the current thread, the operation runs on a0, and its result reaches v0 before any switch of
 * threads.
 */
#include "kernel/kernel_call_context.h"

#include "kernel/ee_scheduler.h"
#include "kernel/kernel_error_codes.h"
#include "runtime/ps2_runtime.h"

namespace ps2_syscalls {

EeScheduler* schedulerFor(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    if (runtime == nullptr || !runtime->hasScheduler() || ctx == nullptr) return nullptr;
    EeScheduler& scheduler = runtime->scheduler();
    scheduler.ensureCurrentThread(*ctx, rdram);
    return &scheduler;
}

void answerAndReschedule(EeScheduler& scheduler, R5900Context* ctx, int32_t result, bool interruptContext) {
    // The result goes in first, because rescheduling may hand the processor to another thread.
    ctx->setV0Signed(result);
    scheduler.rescheduleIfNeeded(interruptContext);
}

void answerIdOperation(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime, SchedulerIdOperation operation,
                       bool interruptContext) {
    EeScheduler* scheduler = schedulerFor(rdram, ctx, runtime);
    if (scheduler == nullptr) return ctx->setV0Signed(kernel_error::kGeneral);
    answerAndReschedule(*scheduler, ctx, (scheduler->*operation)(signedArgument(ctx, 0), interruptContext),
                        interruptContext);
}

}  // namespace ps2_syscalls
