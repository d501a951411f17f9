#pragma once
// Graphics-library vsync handler.

#include "runtime/guest_function.h"

namespace ps2_stubs {

// Blocks the calling guest thread until the next vsync; v0 = 1 when the video
// parameter record says not interlaced, else the field parity of the vsync count.
void sceGsSyncV(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);

}  // namespace ps2_stubs
