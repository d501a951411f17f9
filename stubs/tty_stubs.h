#pragma once
// The SDK's console (tty) library. There is no debug console here: each entry
// reports itself to the unimplemented-stub reporter under its own name.

#include <cstdint>

#include "runtime/guest_function.h"

namespace ps2_stubs {

void sceResetttyinit(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceTtyHandler(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceTtyInit(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceTtyRead(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceTtyWrite(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);

}  // namespace ps2_stubs
