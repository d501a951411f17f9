#pragma once
// The prologue and epilogue every kernel-call handler shares: arguments are
// the low 32 bits of a0-a3, results go to v0 sign-extended with the upper 64
// bits clear, and the scheduler is reached with the caller adopted as the
// current thread.

#include <cstdint>

#include "kernel/ee_scheduler.h"
#include "kernel/kernel_error_codes.h"
#include "runtime/ps2_runtime.h"
#include "runtime/r5900_context.h"

namespace ps2_syscalls {

// PS2Runtime::scheduler after EeScheduler::ensureCurrentThread; null when
// there is no runtime or no scheduler.
inline EeScheduler* schedulerFor(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    if (runtime == nullptr || !runtime->hasScheduler() || ctx == nullptr) return nullptr;
    EeScheduler& scheduler = runtime->scheduler();
    scheduler.ensureCurrentThread(*ctx, rdram);
    return &scheduler;
}

inline uint32_t argument(const R5900Context* ctx, int index) { return ctx->u32(kRegA0 + index); }
inline int32_t signedArgument(const R5900Context* ctx, int index) { return ctx->s32(kRegA0 + index); }

// v0 = result, then the plain call gives up the processor to a thread of
// higher priority it made ready; an interrupt-context call never does.
inline void answerAndReschedule(EeScheduler& scheduler, R5900Context* ctx, int32_t result, bool interruptContext) {
    ctx->setV0Signed(result);
    scheduler.rescheduleIfNeeded(interruptContext);
}

// A scheduler operation on the id (or priority) a call passes in a0.
using SchedulerIdOperation = int32_t (EeScheduler::*)(int32_t id, bool interruptContext);

// Runs the operation on a0 and answers as answerAndReschedule does; v0 = -1
// when there is no scheduler.
// Defined here so that each call names its operation directly.
inline void answerIdOperation(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime, SchedulerIdOperation operation,
                              bool interruptContext) {
    EeScheduler* scheduler = schedulerFor(rdram, ctx, runtime);
    if (scheduler == nullptr) return ctx->setV0Signed(kernel_error::kGeneral);
    answerAndReschedule(*scheduler, ctx, (scheduler->*operation)(signedArgument(ctx, 0), interruptContext),
                        interruptContext);
}

}  // namespace ps2_syscalls
