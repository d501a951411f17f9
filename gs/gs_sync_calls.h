#pragma once
// Graphics-library vsync handler.

#include "runtime/guest_function.h"

namespace ps2_stubs {

// Blocks the calling guest thread until the next vsync; v0 = 1.
void sceGsSyncV(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);

}  // namespace ps2_stubs
