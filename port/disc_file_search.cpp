#include "port/disc_file_search.h"

#include "runtime/r5900_context.h"

namespace GameHooks {

// Inert until the disc file index lands: no file is ever found (v0 = 0).
void searchDiscFile(uint8_t*, R5900Context* ctx, PS2Runtime*) { ctx->setV0(0); }

}  // namespace GameHooks
