#pragma once
// The EE syscall entry points that the runtime calls: the dispatcher, the
// reporter of numbers without a handler, and the raising of DMAC causes.
// The number table itself is kernel/syscall_table.h.

#include <atomic>
#include <cstdint>

#include "kernel/syscall_table.h"
#include "runtime/ps2_runtime.h"
#include "runtime/r5900_context.h"

namespace ps2_syscalls {

// The SetSyscall override path, tried first by dispatchSyscall: false when
// the built-in handler is to answer; otherwise the guest handler is entered
// (unwinds) or the call is answered at once (true).
bool dispatchSyscallOverride(uint32_t number, uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);

// Runs the handler of the number; false when the number has none. A handler
// that blocks or ends the thread unwinds by EeDispatcherTransfer instead.
// While no override is set (the common case) one load says so.
inline bool dispatchSyscall(int32_t number, uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    const bool overridesSet =
        runtime != nullptr && runtime->syscallOverrideCount.load(std::memory_order_acquire) != 0;
    if (overridesSet && dispatchSyscallOverride(static_cast<uint32_t>(number), rdram, ctx, runtime)) return true;
    const GuestFunction handler = syscallHandler(number);
    if (handler == nullptr) return false;
    handler(rdram, ctx, runtime);
    return true;
}

// Reports a number without a handler; encoded is the SYSCALL code field.
void unimplementedSyscall(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime, uint32_t encoded);

// Hands a DMAC cause to the scheduler's interrupt controller.
void raiseInterrupt(uint8_t* rdram, PS2Runtime* runtime, uint32_t cause);

}  // namespace ps2_syscalls
