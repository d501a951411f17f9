/*
 * Answers small C library calls from the guest registers: arguments are read from the context and
 * results go to v0. The allocator entries pass their sizes to the runtime's guest heap and keep no
 * state here. Only the three fixed-answer routines set pc; the other bodies do not touch it.
 */
#include "stubs/trivial_stubs.h"

#include <cstring>

#include "runtime/guest_range.h"
#include "runtime/ps2_runtime.h"
#include "runtime/r5900_context.h"
#include "runtime/guest_address.h"

namespace ps2_stubs {
namespace {

void returnToRa(R5900Context* ctx) { ctx->pc = ctx->u32(kRegRa); }

// Addresses from 0x80000000 up fill the upper half with ones: 0x80000000 becomes
// 0xFFFFFFFF80000000.
void answerAddress(R5900Context* ctx, uint32_t address) { ctx->setV0Signed(static_cast<int32_t>(address)); }

}  // namespace

void ret0(uint8_t*, R5900Context* ctx, PS2Runtime*) {
    ctx->setV0(0);
    returnToRa(ctx);
}

void ret1(uint8_t*, R5900Context* ctx, PS2Runtime*) {
    ctx->setV0(1);
    returnToRa(ctx);
}

void reta0(uint8_t*, R5900Context* ctx, PS2Runtime*) {
    ctx->setV0Signed(ctx->s32(kRegA0));
    returnToRa(ctx);
}

void malloc_r(uint8_t*, R5900Context* ctx, PS2Runtime* runtime) {
    answerAddress(ctx, runtime->guestMalloc(ctx->u32(kRegA1), 16));
}

void calloc_r(uint8_t*, R5900Context* ctx, PS2Runtime* runtime) {
    answerAddress(ctx, runtime->guestCalloc(ctx->u32(kRegA1), ctx->u32(kRegA2), 16));
}

void realloc_r(uint8_t*, R5900Context* ctx, PS2Runtime* runtime) {
    answerAddress(ctx, runtime->guestRealloc(ctx->u32(kRegA1), ctx->u32(kRegA2), 16));
}

void memalign_r(uint8_t*, R5900Context* ctx, PS2Runtime* runtime) {
    // The heap takes the size before the alignment, the reverse of the guest's register order.
    answerAddress(ctx, runtime->guestMalloc(ctx->u32(kRegA2), ctx->u32(kRegA1)));
}

void free_r(uint8_t*, R5900Context* ctx, PS2Runtime* runtime) {
    const uint32_t block = ctx->u32(kRegA1);
    if (block != 0) runtime->guestFree(block);
}

void malloc_extend_top(uint8_t*, R5900Context* ctx, PS2Runtime*) { ctx->setV0(0); }

void malloc_trim_r(uint8_t*, R5900Context* ctx, PS2Runtime*) { ctx->setV0(0); }

void __malloc_lock(uint8_t*, R5900Context*, PS2Runtime*) {}

void __malloc_unlock(uint8_t*, R5900Context*, PS2Runtime*) {}

void mbtowc_r(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
    const uint32_t destination = ctx->u32(kRegA1);
    const uint32_t source = ctx->u32(kRegA2);
    // The count is compared as signed, so 0xFFFFFFFF is -1 and answers 0 without reading the
    // source.
    if (source == 0 || ctx->s32(kRegA3) <= 0) {
        ctx->setV0(0);
        return;
    }
    const uint8_t* byte = guestAddressToHost(rdram, source);
    if (!byte) {
        ctx->setV0(~uint64_t{0});
        return;
    }
    // Zero-extended: byte 0xE9 becomes 0x000000E9.
    const uint32_t wide = *byte;
    if (destination != 0) {
        // The whole 32-bit store must have host memory; a partial one is skipped.
        if (uint8_t* out = guest_range::guestRangeToHost(rdram, destination, sizeof(wide))) {
            std::memcpy(out, &wide, sizeof(wide));
        }
    }
    // A null destination or a skipped store does not change the answer.
    ctx->setV0(wide != 0 ? 1 : 0);
}

}  // namespace ps2_stubs
