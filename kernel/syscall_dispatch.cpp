// Interim syscall entry: no number has a handler yet, a number without one
// answers v0 = 0, and DMAC causes are not delivered. The syscall table and
// the interrupt path replace these.

#include "kernel/ps2_syscalls.h"

#include "runtime/r5900_context.h"

namespace ps2_syscalls {

bool dispatchSyscall(int32_t, uint8_t*, R5900Context*, PS2Runtime*) { return false; }

void unimplementedSyscall(uint8_t*, R5900Context* ctx, PS2Runtime*, uint32_t) { ctx->setV0(0); }

void raiseInterrupt(uint8_t*, PS2Runtime*, uint32_t) {}

}  // namespace ps2_syscalls
