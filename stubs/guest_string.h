#pragma once
// Handlers of the guest C library's memory and string functions. Pointers
// decode by the guest address rule (stubs/guest_address.h); no host routine
// runs past the end of the region that backs its pointer.

#include <cstdint>

#include "runtime/r5900_context.h"

class PS2Runtime;

namespace ps2_stubs {

// The answer of the routines that return their destination: v0 = a0, all 128
// bits, copied as two 64-bit halves. The caller has just written a0 with 64-bit
// stores, and a single 128-bit load of it would wait for both to retire.
inline void returnGuestDestination(R5900Context* ctx) {
    GuestReg128& v0 = ctx->gpr[kRegV0];
    const GuestReg128& a0 = ctx->gpr[kRegA0];
    uint64_t low = a0.u64[0];
    const uint64_t high = a0.u64[1];
    asm("" : "+r"(low));  // keeps the compiler from joining the halves again
    v0.u64[0] = low;
    v0.u64[1] = high;
}

void memcpy(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void memset(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void memclr(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void memmove(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void memcmp(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void memchr(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);

void strcpy(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void strncpy(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void strcat(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void strncat(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void strlen(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void strcmp(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void strncmp(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void strchr(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void strrchr(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void strstr(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void strcasecmp(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);

}  // namespace ps2_stubs
