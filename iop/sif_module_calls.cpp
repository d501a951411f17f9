#include "iop/sif_module_calls.h"

#include "runtime/r5900_context.h"

namespace ps2_syscalls {

// Inert until the IOP bridge lands: every load fails with v0 = -1.
void SifLoadModule(uint8_t*, R5900Context* ctx, PS2Runtime*) { ctx->setV0Signed(-1); }

}  // namespace ps2_syscalls
