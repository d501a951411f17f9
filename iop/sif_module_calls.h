#pragma once
// IOP module load by guest path: a0 the path, a1 the length of the argument
// block, a2 its guest address. The name-only sceSifLoadModule entry forwards
// to it unchanged.

#include "runtime/guest_function.h"

namespace ps2_syscalls {

void SifLoadModule(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);

}  // namespace ps2_syscalls
