#include "gs/gs_sync_calls.h"

#include "kernel/gs_vsync_calls.h"

namespace ps2_stubs {

// The graphics path keeps no interlace flag yet, so the answer is always 1.
void sceGsSyncV(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    ps2_syscalls::waitNextVSync(rdram, ctx, runtime, 1);
}

}  // namespace ps2_stubs
