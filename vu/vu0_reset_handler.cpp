// sceVpu0Reset: nothing to reset in the host's VU0 math; v0 = 0.

#include "runtime/r5900_context.h"
#include "vu/vu0_handlers.h"

namespace ps2_stubs {

void sceVpu0Reset(uint8_t*, R5900Context* ctx, PS2Runtime*) { ctx->setV0(0); }

}  // namespace ps2_stubs
