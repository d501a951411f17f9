#pragma once
// Handlers of the guest C library allocator on the runtime's guest heap.

#include <cstdint>

#include "runtime/guest_function.h"

namespace ps2_stubs {

// malloc, calloc, realloc, memalign and free on the guest heap.
void calloc(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void free(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void malloc(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void memalign(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void realloc(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);

}  // namespace ps2_stubs
