// The guest C library's allocator calls, served by the runtime's guest heap.

#include "stubs/guest_heap_handlers.h"

#include "runtime/ps2_runtime.h"
#include "runtime/r5900_context.h"

namespace ps2_stubs {

// The size comes in a0 and the guest address goes back in v0; 16 is the alignment requested from
// the heap.
void malloc(uint8_t*, R5900Context* ctx, PS2Runtime* runtime) {
    ctx->setV0(runtime->guestMalloc(ctx->u32(kRegA0), 16));
}

// The guest passes the alignment in a0 and the size in a1, the reverse of guestMalloc's order.
void memalign(uint8_t*, R5900Context* ctx, PS2Runtime* runtime) {
    ctx->setV0(runtime->guestMalloc(ctx->u32(kRegA1), ctx->u32(kRegA0)));
}

// Freeing null does nothing, as in C, and never reaches the heap.
void free(uint8_t*, R5900Context* ctx, PS2Runtime* runtime) {
    const uint32_t pointer = ctx->u32(kRegA0);
    if (pointer != 0) runtime->guestFree(pointer);
}

void calloc(uint8_t*, R5900Context* ctx, PS2Runtime* runtime) {
    ctx->setV0(runtime->guestCalloc(ctx->u32(kRegA0), ctx->u32(kRegA1), 16));
}

void realloc(uint8_t*, R5900Context* ctx, PS2Runtime* runtime) {
    ctx->setV0(runtime->guestRealloc(ctx->u32(kRegA0), ctx->u32(kRegA1), 16));
}

}  // namespace ps2_stubs
