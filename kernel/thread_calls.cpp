// The thread calls: each reads the guest's registers and records, runs one
// EeScheduler thread operation and answers in v0. What needs the guest heap
// or the runtime's maps is done here: StartThread's stack, freeing it on
// DeleteThread and TerminateThread, and the exit handlers.

#include "kernel/thread_calls.h"

#include <cstring>
#include <vector>

#include "kernel/ee_scheduler.h"
#include "kernel/guest_records.h"
#include "kernel/kernel_call_context.h"
#include "kernel/kernel_error_codes.h"
#include "runtime/guest_range.h"
#include "runtime/ps2_runtime.h"

namespace ps2_syscalls {

namespace {

// The EE's 128-bit loads and stores work on 16-byte boundaries, so a stack that StartThread
// allocates must begin on one.
constexpr uint32_t kThreadStackAlignment = 16;

// A stack address other than 0 must hold the whole stack inside one region.
bool stackFits(uint8_t* rdram, uint32_t stack, uint32_t size) {
    // Address 0 passes with any size, because StartThread allocates that stack later.
    return stack == 0 || guest_range::guestStrictRangeToHost(rdram, stack, size) != nullptr;
}

void refuse(R5900Context* ctx) { ctx->setV0Signed(kernel_error::kGeneral); }

void changePriority(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime, bool interruptContext) {
    EeScheduler* scheduler = schedulerFor(rdram, ctx, runtime);
    if (scheduler == nullptr) return refuse(ctx);
    uint32_t previous = 0;  // the old priority is not reported
    const int32_t result =
        scheduler->changeThreadPriority(signedArgument(ctx, 0), signedArgument(ctx, 1), interruptContext, previous);
    answerAndReschedule(*scheduler, ctx, result, interruptContext);
}

void cancelWakeup(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    EeScheduler* scheduler = schedulerFor(rdram, ctx, runtime);
    if (scheduler == nullptr) return refuse(ctx);
    ctx->setV0Signed(scheduler->cancelWakeupThread(signedArgument(ctx, 0)));
}

// DeleteThread and TerminateThread hand back a stack that StartThread took.
void freeThreadStack(PS2Runtime* runtime, uint32_t stack) {
    if (stack != 0) runtime->guestFree(stack);
}

}  // namespace

uint32_t threadStatusWord(EeThreadState state) {
    switch (state) {
        case EeThreadState::Running: return 1;
        case EeThreadState::Ready: return 2;
        case EeThreadState::Waiting: return 4;
        // 4 and 8 together: a thread that is both waiting and suspended reports 12.
        case EeThreadState::WaitingSuspended: return 12;
        case EeThreadState::Suspended: return 8;
        case EeThreadState::Dormant: return 16;
    }
    return 0;
}

uint32_t threadWaitType(EeWaitKind kind) {
    switch (kind) {
        case EeWaitKind::None: return 0;
        case EeWaitKind::Sleep: return 1;
        case EeWaitKind::Semaphore: return 2;
        case EeWaitKind::EventFlag: return 3;
        case EeWaitKind::VSync: return 4;
        case EeWaitKind::External:
        case EeWaitKind::Mpeg: return 5;
    }
    return 0;
}

void CreateThread(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    const uint32_t address = argument(ctx, 0);
    // Here address 0 means no parameter block and is refused, while ReferThreadStatus takes 0 as a
    // real address.
    const uint8_t* block = address != 0 ? resolveGuestRecord(rdram, address, kThreadParamRecord) : nullptr;
    if (block == nullptr) return refuse(ctx);
    const int32_t stackSize = static_cast<int32_t>(recordWord(block, 12));
    const uint32_t stack = recordWord(block, 8);
    // The size is read as signed, so 0x80000000 and above count as negative and are refused. With
    // stack 0 this sign test is the only check on the size. Every check comes before createThread,
    // so a refused call creates no thread.
    if (stackSize < 0 || !stackFits(rdram, stack, static_cast<uint32_t>(stackSize))) return refuse(ctx);

    EeScheduler* scheduler = schedulerFor(rdram, ctx, runtime);
    if (scheduler == nullptr) return refuse(ctx);
    EeThreadParam param;
    param.attributes = recordWord(block, 28);
    param.entry = recordWord(block, 4);
    param.stack = stack;
    param.stackSize = static_cast<uint32_t>(stackSize);
    param.gp = recordWord(block, 16);
    param.priority = recordWord(block, 20);
    param.option = recordWord(block, 32);
    ctx->setV0Signed(scheduler->createThread(param));
}

void DeleteThread(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    EeScheduler* scheduler = schedulerFor(rdram, ctx, runtime);
    if (scheduler == nullptr) return refuse(ctx);
    const int32_t id = signedArgument(ctx, 0);
    uint32_t stack = 0;
    const int32_t result = scheduler->deleteThread(id, stack);
    // Only a successful delete drops the handlers; a refused one must leave them for the thread's
    // own exit.
    if (result == 0) runtime->dropThreadExitHandlers(static_cast<uint32_t>(id));
    freeThreadStack(runtime, stack);
    ctx->setV0Signed(result);
}

void StartThread(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    EeScheduler* scheduler = schedulerFor(rdram, ctx, runtime);
    if (scheduler == nullptr) return refuse(ctx);
    const int32_t id = signedArgument(ctx, 0);
    EeThread* thread = scheduler->findThread(id);
    if (thread == nullptr) return ctx->setV0Signed(kernel_error::kUnknownThreadId);
    // Only a dormant thread may go on: the code below can give the thread a new stack, which must
    // not happen to one already started.
    if (thread->state != EeThreadState::Dormant) return ctx->setV0Signed(kernel_error::kThreadNotDormant);
    // Tested before the allocation, so a thread whose entry has no function is refused without
    // taking guest heap.
    if (!runtime->hasGuestFunction(thread->entry)) return refuse(ctx);
    // Stack 0 with size 0x1000 takes 4,096 bytes of guest heap here. A stack the guest supplied is
    // left alone, and with size 0 there is nothing to allocate.
    if (thread->stack == 0 && thread->stackSize != 0) {
        const uint32_t stack = runtime->guestMalloc(thread->stackSize, kThreadStackAlignment);
        if (stack == 0) return refuse(ctx);
        // Both fields are set before startThread, so the thread already has its stack when it
        // starts; ownsStack tells this heap block from a stack the guest supplied.
        thread->stack = stack;
        thread->ownsStack = true;
    }
    const int32_t result = scheduler->startThread(id, argument(ctx, 1), *ctx, false);
    answerAndReschedule(*scheduler, ctx, result, false);
}

// Turns each usable handler into an invocation, passes them all on in one call and ties the
// thread's end to the last. threadId only selects the handlers: exitDeleteThread gets no id, so
// callers pass the current thread, as ExitThread and ExitDeleteThread do.
void exitThreadWithHandlers(int32_t threadId, R5900Context* ctx, PS2Runtime* runtime, bool deleteIt) {
    EeScheduler& scheduler = runtime->scheduler();
    std::vector<GuestInvocation> invocations;
    for (const ThreadExitHandler& exitHandler : runtime->takeThreadExitHandlers(static_cast<uint32_t>(threadId))) {
        // A handler that cannot be called is skipped, not treated as an error. With three
        // registered and the second unknown, two invocations are made and the third handler's
        // carries the completion.
        if (exitHandler.handler == 0 || !runtime->hasGuestFunction(exitHandler.handler)) continue;
        GuestInvocation invocation;
        invocation.kind = GuestInvocationKind::ThreadExitHandler;
        // Starts from a copy of the caller's registers, so a handler sees the same gp, for one;
        // only pc, a0, sp and ra are then replaced.
        invocation.context = *ctx;
        invocation.context.pc = exitHandler.handler;
        invocation.context.setReg32(kRegA0, static_cast<int32_t>(exitHandler.argument));
        invocation.context.setReg32(kRegSp, 0);  // each gets an invocation stack when pushed
        invocation.context.setReg32(kRegRa, 0);
        invocations.push_back(std::move(invocation));
    }
    // exitDeleteThread does not come back, and the code below depends on that: back() needs at
    // least one invocation.
    if (invocations.empty()) scheduler.exitDeleteThread(deleteIt);
    // The thread ends only once its last exit handler has returned.
    invocations.back().completion = [runtime, deleteIt](const R5900Context&, R5900Context&) {
        // The captures are copies, because the completion runs later and must not depend on this
        // call's locals.
        runtime->scheduler().exitDeleteThread(deleteIt);
    };
    scheduler.invokeNestedMany(std::move(invocations));
}

void ExitThread(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    EeScheduler* scheduler = schedulerFor(rdram, ctx, runtime);
    // Without a scheduler there is no thread to end, so this path alone returns, with v0
    // untouched.
    if (scheduler == nullptr) return;
    exitThreadWithHandlers(scheduler->currentThreadId(), ctx, runtime, false);
}

void ExitDeleteThread(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    EeScheduler* scheduler = schedulerFor(rdram, ctx, runtime);
    if (scheduler == nullptr) return;
    exitThreadWithHandlers(scheduler->currentThreadId(), ctx, runtime, true);
}

void TerminateThread(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    EeScheduler* scheduler = schedulerFor(rdram, ctx, runtime);
    if (scheduler == nullptr) return refuse(ctx);
    uint32_t stack = 0;
    const int32_t result = scheduler->terminateThread(signedArgument(ctx, 0), stack);
    freeThreadStack(runtime, stack);  // the exit handlers stay registered
    ctx->setV0Signed(result);
}

void SuspendThread(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    // The member pointer chooses the scheduler operation. The last argument is the interrupt flag:
    // false here, true in the forms whose names begin with i.
    answerIdOperation(rdram, ctx, runtime, &EeScheduler::suspendThread, false);
}

void ResumeThread(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    answerIdOperation(rdram, ctx, runtime, &EeScheduler::resumeThread, false);
}

void GetThreadId(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    EeScheduler* scheduler = schedulerFor(rdram, ctx, runtime);
    ctx->setV0Signed(scheduler != nullptr ? scheduler->currentThreadId() : 0);
}

void ReferThreadStatus(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    EeScheduler* scheduler = schedulerFor(rdram, ctx, runtime);
    if (scheduler == nullptr) return refuse(ctx);
    const int32_t id = signedArgument(ctx, 0);
    // 0 means the calling thread. The lookup comes before the block is resolved, so an unknown id
    // is reported even when the block address is bad too.
    const EeThread* thread = scheduler->findThread(id == 0 ? scheduler->currentThreadId() : id);
    if (thread == nullptr) return ctx->setV0Signed(kernel_error::kUnknownThreadId);
    // Address 0 is RDRAM address 0, not "no block".
    uint8_t* block = resolveGuestRecord(rdram, argument(ctx, 1), kThreadStatusRecord);
    if (block == nullptr) return refuse(ctx);
    // Clears the whole record first, so a byte that no line below writes reads as 0 rather than as
    // old guest data.
    std::memset(block, 0, kThreadStatusRecord.size);
    // For example, a thread suspended while it waits on a semaphore gets 12 here and 2 at offset
    // 36.
    putRecordWord(block, 0, threadStatusWord(thread->state));
    putRecordWord(block, 4, thread->entry);
    putRecordWord(block, 8, thread->stack);
    putRecordWord(block, 12, thread->stackSize);
    putRecordWord(block, 16, thread->gp);
    putRecordWord(block, 20, thread->initialPriority);
    putRecordWord(block, 24, thread->currentPriority);
    putRecordWord(block, 28, thread->attributes);
    putRecordWord(block, 32, thread->option);
    putRecordWord(block, 36, threadWaitType(thread->wait.kind));
    putRecordWord(block, 40, thread->wait.objectId());
    putRecordWord(block, 44, thread->wakeupCount);
    ctx->setV0(0);
}

void iReferThreadStatus(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    // Shares the thread form whole: it only reads the thread and fills the record, so no interrupt
    // flag is needed. Id 0 still means the current thread here, unlike in iCancelWakeupThread.
    ReferThreadStatus(rdram, ctx, runtime);
}

void SleepThread(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    EeScheduler* scheduler = schedulerFor(rdram, ctx, runtime);
    if (scheduler != nullptr) scheduler->sleepThread();  // a wait released by WakeupThread also answers 0
    ctx->setV0(0);
}

void WakeupThread(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    answerIdOperation(rdram, ctx, runtime, &EeScheduler::wakeupThread, false);
}
void iWakeupThread(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    answerIdOperation(rdram, ctx, runtime, &EeScheduler::wakeupThread, true);
}

void CancelWakeupThread(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) { cancelWakeup(rdram, ctx, runtime); }

void iCancelWakeupThread(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    // An interrupt has no thread of its own to mean by 0.
    if (signedArgument(ctx, 0) == 0) return ctx->setV0Signed(kernel_error::kIllegalThreadId);
    cancelWakeup(rdram, ctx, runtime);
}

void ChangeThreadPriority(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    changePriority(rdram, ctx, runtime, false);
}
void iChangeThreadPriority(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    changePriority(rdram, ctx, runtime, true);
}

void RotateThreadReadyQueue(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    answerIdOperation(rdram, ctx, runtime, &EeScheduler::rotateThreadReadyQueue, false);
}
void iRotateThreadReadyQueue(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    answerIdOperation(rdram, ctx, runtime, &EeScheduler::rotateThreadReadyQueue, true);
}

void ReleaseWaitThread(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    answerIdOperation(rdram, ctx, runtime, &EeScheduler::releaseWaitThread, false);
}
void iReleaseWaitThread(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    answerIdOperation(rdram, ctx, runtime, &EeScheduler::releaseWaitThread, true);
}

// These three use neither guest memory nor the scheduler; their whole effect is the answer in v0,
// which is 0 for the first two and 1 for InitThread.
void ResetEE(uint8_t*, R5900Context* ctx, PS2Runtime*) { ctx->setV0(0); }
void SetMemoryMode(uint8_t*, R5900Context* ctx, PS2Runtime*) { ctx->setV0(0); }
void InitThread(uint8_t*, R5900Context* ctx, PS2Runtime*) { ctx->setV0(1); }

}  // namespace ps2_syscalls
