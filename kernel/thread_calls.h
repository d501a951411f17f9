#pragma once
// The thread calls (CreateThread ... ReleaseWaitThread, ResetEE,
// SetMemoryMode, InitThread) are declared in kernel_call_handlers.h with the
// other kernel calls; this adds what they share with other code.

#include <cstdint>

#include "kernel/ee_thread.h"
#include "kernel/kernel_call_handlers.h"

namespace ps2_syscalls {

// Runs the thread's exit handlers (RegisterExitHandler), one after another in
// registration order as nested invocations, then ends the thread (deleting it
// when deleteIt). Never returns.
[[noreturn]] void exitThreadWithHandlers(int32_t threadId, R5900Context* ctx, PS2Runtime* runtime, bool deleteIt);

// The status word and wait type that ReferThreadStatus reports.
uint32_t threadStatusWord(EeThreadState state);
uint32_t threadWaitType(EeWaitKind kind);

}  // namespace ps2_syscalls
