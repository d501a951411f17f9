#pragma once
// Math handlers of the guest C library: single-precision values in f12, f13
// and f14 with the result in f0, or integers in a0/a1 with the result in v0
// (and v1). Results are those of the host's single-precision routines.

#include <cstdint>

struct R5900Context;
class PS2Runtime;

namespace ps2_stubs {

void sqrt(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sin(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void cos(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void tan(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void atan2(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void pow(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void exp(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void log(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void log10(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void ceil(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void floor(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void fabs(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void atan(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void __kernel_sinf(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void __kernel_cosf(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void __ieee754_rem_pio2f(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void abs(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void __divdi3(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void rand(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void srand(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);

}  // namespace ps2_stubs
