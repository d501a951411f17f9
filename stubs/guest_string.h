#pragma once
// Handlers of the guest C library's memory and string functions. Pointers
// decode by the guest address rule (stubs/guest_address.h); no host routine
// runs past the end of the region that backs its pointer.

#include <cstdint>

#include "runtime/r5900_context.h"

class PS2Runtime;

namespace ps2_stubs {

// The answer of the routines that return their destination: v0 = a0, all 128 bits.
inline void returnGuestDestination(R5900Context* ctx) { ctx->gpr[kRegV0] = ctx->gpr[kRegA0]; }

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
