#pragma once
// The smallest pieces of the game's C library: three fixed-answer routines
// that return to ra themselves, the newlib reentrant allocator entries on the
// runtime's guest heap, the newlib heap hooks, and the single-byte multibyte
// conversion. The reentrant entries ignore the reentrancy record in a0; their
// own arguments start at a1. Guest addresses come back in v0 sign-extended,
// 0 for failure.

#include <cstdint>

#include "runtime/guest_function.h"

namespace ps2_stubs {

// pc = ra, and v0 = 0, 1 or a0 (sign-extended).
void ret0(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void ret1(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void reta0(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);

// a1 size -> 16-byte aligned block.
void malloc_r(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
// a1 count, a2 size -> zero-filled block; 0 when either is 0 or the product
// does not fit 32 bits.
void calloc_r(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
// a1 block, a2 new size -> block.
void realloc_r(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
// a1 alignment, a2 size -> block.
void memalign_r(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
// a1 block (0 does nothing); v0 unchanged.
void free_r(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);

// v0 = 0.
void malloc_extend_top(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void malloc_trim_r(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
// No effect at all.
void __malloc_lock(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void __malloc_unlock(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);

// a1 wide-character destination, a2 source, a3 byte count: one byte as in the
// C locale. v0 = 1 for a non-zero byte, 0 for a zero byte, a null source or a
// count of 0 or less, -1 when no host memory backs the source.
void mbtowc_r(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);

}  // namespace ps2_stubs
