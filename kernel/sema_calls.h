#pragma once
// The semaphore calls are declared in kernel_call_handlers.h with the other
// kernel calls; iDeleteSema, reached only by its syscall number, is here.

#include "runtime/guest_function.h"

namespace ps2_syscalls {

// a0 semaphore id: as DeleteSema from interrupt context; v0 = the id or -408.
void iDeleteSema(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);

}  // namespace ps2_syscalls
