#pragma once
// SIF DMA and register handlers, also reached as EE syscalls 118 to 122 and
// their negative (interrupt-context) numbers.

#include "runtime/guest_function.h"

namespace ps2_stubs {

// v0 = -1: every SIF DMA transfer counts as finished.
void sceSifDmaStat(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
// a0 transfer descriptors (16 bytes each), a1 count; v0 = transfer id, 0 on refusal.
void sceSifSetDma(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
// v0 = 0.
void sceSifSetDChain(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
// a0 register, a1 value; v0 = the previous value (0 when none was stored).
void sceSifSetReg(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
// a0 register; v0 = its value (0 when none was stored).
void sceSifGetReg(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);

// Binds the five handlers above to syscalls 118 to 122 and their negative
// forms in the kernel's syscall table; the machine calls it at start-up.
void bindSifSyscalls();

}  // namespace ps2_stubs
