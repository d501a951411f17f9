// The event-flag calls: each checks the guest's arguments, runs one
// EeScheduler event-flag operation and answers in v0.

#include "kernel/ee_scheduler.h"
#include "kernel/event_flags.h"
#include "kernel/guest_records.h"
#include "kernel/kernel_call_context.h"
#include "kernel/kernel_call_handlers.h"
#include "kernel/kernel_error_codes.h"

namespace ps2_syscalls {

namespace {

// The shared answer when the scheduler or a needed guest block cannot be had.
void refuse(R5900Context* ctx) { ctx->setV0Signed(kernel_error::kGeneral); }

// The flag operation runs first, as an argument, and its result goes to answerAndReschedule.
// interruptContext is the one difference between SetEventFlag and iSetEventFlag and is passed to
// both steps.
void setEventFlag(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime, bool interruptContext) {
    EeScheduler* scheduler = schedulerFor(rdram, ctx, runtime);
    if (scheduler == nullptr) return refuse(ctx);
    answerAndReschedule(*scheduler, ctx,
                        scheduler->setEventFlag(signedArgument(ctx, 0), argument(ctx, 1), interruptContext),
                        interruptContext);
}

void clearEventFlag(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    EeScheduler* scheduler = schedulerFor(rdram, ctx, runtime);
    if (scheduler == nullptr) return refuse(ctx);
    // The answer goes straight to v0; unlike setEventFlag, this path does not go through
    // answerAndReschedule.
    ctx->setV0Signed(scheduler->clearEventFlag(signedArgument(ctx, 0), argument(ctx, 1)));
}

// The checks WaitEventFlag and PollEventFlag share, in their order. Answers
// the flag's scheduler, with v0 already written when the call is refused.
struct EventFlagRequest {
    // Stays null until the mode and bit checks have passed, because acceptEventFlagRequest looks
    // it up in the middle of its chain.
    EeScheduler* scheduler = nullptr;
    int32_t id = 0;
    uint32_t wantedBits = 0;
    uint32_t mode = 0;
    uint32_t resultAddress = 0;  // 0: no result word
    // Host pointer to the word at resultAddress, set only when that address is nonzero and
    // resolves.
    uint8_t* resultWord = nullptr;
};

// The order decides which error the guest sees: an illegal mode together with zero wanted bits
// answers kIllegalMode. It also carries data, since the conditions assign scheduler and resultWord
// on the way, and findEventFlag may only run after the null test on scheduler.
bool acceptEventFlagRequest(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime, EventFlagRequest& request) {
    request.id = signedArgument(ctx, 0);
    request.wantedBits = argument(ctx, 1);
    request.mode = argument(ctx, 2);
    request.resultAddress = argument(ctx, 3);
    int32_t refusal = 0;
    // One bit outside kEventFlagModeBits is enough to refuse the call.
    if ((request.mode & ~kEventFlagModeBits) != 0) {
        refusal = kernel_error::kIllegalMode;
    } else if (request.wantedBits == 0) {
        refusal = kernel_error::kBitPatternZero;
    } else if ((request.scheduler = schedulerFor(rdram, ctx, runtime)) == nullptr) {
        refusal = kernel_error::kGeneral;
    } else if (const EeEventFlag* flag = request.scheduler->findEventFlag(request.id); flag == nullptr) {
        refusal = kernel_error::kUnknownEventFlag;
    } else if ((flag->attributes & kEventFlagMultipleWaiters) == 0 && !flag->waiters.empty()) {
        refusal = kernel_error::kAlreadyWaited;
    } else if (request.resultAddress != 0 &&
               (request.resultWord = resolveGuestRecord(rdram, request.resultAddress, kEventFlagResultRecord)) ==
                   nullptr) {
        refusal = kernel_error::kGeneral;
    }
    // v0 is left untouched on acceptance, so the caller must write the final answer.
    if (refusal != 0) ctx->setV0Signed(refusal);
    return refusal == 0;
}

}  // namespace

void CreateEventFlag(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    const uint32_t address = argument(ctx, 0);
    // Address 0 means no parameter block here and is refused, unlike in ReferEventFlagStatus.
    const uint8_t* block = address != 0 ? resolveGuestRecord(rdram, address, kEventFlagParamRecord) : nullptr;
    if (block == nullptr) return refuse(ctx);
    EeScheduler* scheduler = schedulerFor(rdram, ctx, runtime);
    if (scheduler == nullptr) return refuse(ctx);
    // The words are not passed in block order: the one at offset 8 goes first, then those at 0 and
    // 4.
    ctx->setV0Signed(scheduler->createEventFlag(recordWord(block, 8), recordWord(block, 0), recordWord(block, 4)));
}

void DeleteEventFlag(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    answerIdOperation(rdram, ctx, runtime, &EeScheduler::deleteEventFlag, false);
}

void SetEventFlag(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) { setEventFlag(rdram, ctx, runtime, false); }
void iSetEventFlag(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) { setEventFlag(rdram, ctx, runtime, true); }

void ClearEventFlag(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) { clearEventFlag(rdram, ctx, runtime); }
// Same path as ClearEventFlag, with no interrupt variant of the operation.
void iClearEventFlag(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) { clearEventFlag(rdram, ctx, runtime); }

// Hands the scheduler the guest address, not the resolved host pointer, which served only to check
// the address. When a wait blocks through blockCurrent, the thrown transfer skips the v0 write
// below and releaseWait puts the answer in the thread's v0 later.
void WaitEventFlag(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    EventFlagRequest request;
    if (!acceptEventFlagRequest(rdram, ctx, runtime, request)) return;
    // Blocks when the condition does not hold; the released wait answers 0.
    ctx->setV0Signed(
        request.scheduler->waitEventFlag(request.id, request.wantedBits, request.mode, request.resultAddress));
}

void PollEventFlag(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    EventFlagRequest request;
    if (!acceptEventFlagRequest(rdram, ctx, runtime, request)) return;
    uint32_t bits = 0;
    const int32_t result = request.scheduler->pollEventFlag(request.id, request.wantedBits, request.mode, bits);
    // A poll that fails leaves the guest's result word as it was, and address 0 asks for no word
    // at all.
    if (result == 0 && request.resultWord != nullptr) putRecordWord(request.resultWord, 0, bits);
    ctx->setV0Signed(result);
}

void iPollEventFlag(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) { PollEventFlag(rdram, ctx, runtime); }

// The flag is looked up before the block is resolved, so an unknown id with an unusable address
// answers kUnknownEventFlag.
void ReferEventFlagStatus(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    EeScheduler* scheduler = schedulerFor(rdram, ctx, runtime);
    if (scheduler == nullptr) return refuse(ctx);
    const EeEventFlag* flag = scheduler->findEventFlag(signedArgument(ctx, 0));
    if (flag == nullptr) return ctx->setV0Signed(kernel_error::kUnknownEventFlag);
    // Address 0 is RDRAM address 0, not "no block".
    uint8_t* block = resolveGuestRecord(rdram, argument(ctx, 1), kEventFlagStatusRecord);
    if (block == nullptr) return refuse(ctx);
    putRecordWord(block, 0, flag->attributes);
    putRecordWord(block, 4, flag->option);
    putRecordWord(block, 8, flag->initialBits);
    putRecordWord(block, 12, flag->currentBits);
    // The waiter count is taken from the queue at the time of the call.
    putRecordWord(block, 16, static_cast<uint32_t>(flag->waiters.size()));
    // The last two of the seven words are written as 0, so the guest does not read whatever its
    // memory held there before.
    putRecordWord(block, 20, 0);
    putRecordWord(block, 24, 0);
    ctx->setV0(0);
}

void iReferEventFlagStatus(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    ReferEventFlagStatus(rdram, ctx, runtime);
}

}  // namespace ps2_syscalls
