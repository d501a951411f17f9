#pragma once
// GS display-mode and interrupt-mask calls, vsync notification words, the
// game's own syscall handlers, and the wait for the next vsync that the
// graphics library uses.

#include <cstdint>

#include "runtime/guest_function.h"

namespace ps2_syscalls {

// a0 interlaced, a1 video mode (only logged), a2 frame mode: sets SMODE2 and
// switches read circuit 1 on when PMODE has neither circuit on; v0 = 0.
void GsSetCrt(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
// v0 = the 64-bit IMR, v1 = IMR >> 32.
void GsGetIMR(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
// a0 (64 bits) becomes IMR; v0 = the previous IMR, v1 = previous >> 32.
void GsPutIMR(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
// a0 mode: only logged; v0 unchanged.
void GsSetVideoMode(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
// a0 flag word (4 bytes, 0: none), a1 counter (8 bytes, 0: none): armed for
// the next vblank, which writes 1 and the vsync count; v0 = 0, or -1 for a
// word that is not an aligned record in guest memory.
void SetVSyncFlag(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
// a0 syscall number, a1 guest handler (0 removes): the override that runs
// before the built-in handler; v0 = 0.
void SetSyscall(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);

// Blocks the calling guest thread until the next vblank; v0 then becomes the
// result, or for a negative result the field parity of the vsync count (1
// even, 0 odd). Does not return while a scheduler runs; without one it
// answers at once as if the count were 0.
void waitNextVSync(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime, int32_t result);

}  // namespace ps2_syscalls
