#include "gs/gs_sync_calls.h"

#include "runtime/r5900_context.h"

namespace ps2_stubs {

// Answers at once, without waiting for the vsync, until the kernel's vsync
// wait is reachable from the graphics library.
void sceGsSyncV(uint8_t*, R5900Context* ctx, PS2Runtime*) { ctx->setV0(1); }

}  // namespace ps2_stubs
