#pragma once
// The guest's INTC and DMAC interrupt handlers and cause masks, and the
// delivery of a finished DMA channel's cause to them. None of these calls
// gives up the processor; the handlers run later as queued invocations with
// the gp recorded when they were added.

#include <cstdint>

#include "runtime/guest_function.h"

namespace ps2_syscalls {

// a0 cause, a1 handler, a2 position (not 0: after the others), a3 argument; v0 = the handler's id, or -1.
void AddIntcHandler(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void AddIntcHandler2(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void AddDmacHandler(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void AddDmacHandler2(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
// a0 cause, a1 handler id; v0 = 0.
void RemoveIntcHandler(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void RemoveDmacHandler(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
// a0 cause: its bit in the controller's cause mask; v0 = 0.
void EnableIntc(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void iEnableIntc(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void DisableIntc(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void iDisableIntc(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void EnableDmac(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void iEnableDmac(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void DisableDmac(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void iDisableDmac(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
// a0 cause (not read), a1 handler id: switches that handler on or off; v0 = 0.
void EnableIntcHandler(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void DisableIntcHandler(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void EnableDmacHandler(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void DisableDmacHandler(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);

}  // namespace ps2_syscalls
