// The semaphore calls: each reads the guest's registers or parameter block,
// runs one EeScheduler semaphore operation and answers in v0.

#include "kernel/sema_calls.h"

#include "kernel/ee_scheduler.h"
#include "kernel/guest_records.h"
#include "kernel/kernel_call_context.h"
#include "kernel/kernel_call_handlers.h"
#include "kernel/kernel_error_codes.h"

namespace ps2_syscalls {

namespace {

// Answers the general error; handlers return through it when the scheduler or a guest block is not
// available.
void refuse(R5900Context* ctx) { ctx->setV0Signed(kernel_error::kGeneral); }

}  // namespace

// Address 0 is refused here, unlike in ReferSemaStatus. The block has the maximum at offset 4 and
// the initial count at 8, while createSema takes the initial count first, so the two are read in
// swapped order.
void CreateSema(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    const uint32_t address = argument(ctx, 0);
    const uint8_t* block = address != 0 ? resolveGuestRecord(rdram, address, kSemaParamRecord) : nullptr;
    if (block == nullptr) return refuse(ctx);
    EeScheduler* scheduler = schedulerFor(rdram, ctx, runtime);
    if (scheduler == nullptr) return refuse(ctx);
    ctx->setV0Signed(scheduler->createSema(static_cast<int32_t>(recordWord(block, 8)),
                                           static_cast<int32_t>(recordWord(block, 4)), recordWord(block, 16),
                                           recordWord(block, 20)));
}

// Differs from iDeleteSema just in the last argument, which marks a call from interrupt context;
// signalling is split the same way.
void DeleteSema(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    answerIdOperation(rdram, ctx, runtime, &EeScheduler::deleteSema, false);
}
void iDeleteSema(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    answerIdOperation(rdram, ctx, runtime, &EeScheduler::deleteSema, true);
}

void SignalSema(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    answerIdOperation(rdram, ctx, runtime, &EeScheduler::signalSema, false);
}
void iSignalSema(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    answerIdOperation(rdram, ctx, runtime, &EeScheduler::signalSema, true);
}

// An id that is unknown or has a free unit is answered at once. Otherwise waitSema leaves through
// blockCurrent, so the assignment to v0 below is not reached.
void WaitSema(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    EeScheduler* scheduler = schedulerFor(rdram, ctx, runtime);
    if (scheduler == nullptr) return refuse(ctx);
    // Blocks when no unit is free; the released wait then carries the answer.
    ctx->setV0Signed(scheduler->waitSema(signedArgument(ctx, 0)));
}

// Same test as WaitSema, but an empty semaphore gives an error code and the thread is not queued.
void PollSema(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    EeScheduler* scheduler = schedulerFor(rdram, ctx, runtime);
    if (scheduler == nullptr) return refuse(ctx);
    ctx->setV0Signed(scheduler->pollSema(signedArgument(ctx, 0)));
}

// Polling neither blocks nor wakes a thread, so the interrupt form needs no separate path.
void iPollSema(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) { PollSema(rdram, ctx, runtime); }

// The id is checked before the address, so an unknown id gives kUnknownSemaphore even when the
// block is bad as well. Nothing is written to the guest until both have passed.
void ReferSemaStatus(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    EeScheduler* scheduler = schedulerFor(rdram, ctx, runtime);
    if (scheduler == nullptr) return refuse(ctx);
    const EeSemaphore* sema = scheduler->findSema(signedArgument(ctx, 0));
    if (sema == nullptr) return ctx->setV0Signed(kernel_error::kUnknownSemaphore);
    // Address 0 is RDRAM address 0, not "no block".
    uint8_t* block = resolveGuestRecord(rdram, argument(ctx, 1), kSemaStatusRecord);
    if (block == nullptr) return refuse(ctx);
    // Offsets 4, 8, 16 and 20 carry the same fields as the block CreateSema reads; the current
    // count at 0 and the number of queued waiters at 12 are added here.
    putRecordWord(block, 0, static_cast<uint32_t>(sema->count));
    putRecordWord(block, 4, static_cast<uint32_t>(sema->maxCount));
    putRecordWord(block, 8, static_cast<uint32_t>(sema->initialCount));
    putRecordWord(block, 12, static_cast<uint32_t>(sema->waiters.size()));
    putRecordWord(block, 16, sema->attributes);
    putRecordWord(block, 20, sema->option);
    ctx->setV0(0);
}

void iReferSemaStatus(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    ReferSemaStatus(rdram, ctx, runtime);
}

}  // namespace ps2_syscalls
