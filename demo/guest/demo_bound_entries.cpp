#include "demo/guest/demo_guest.h"
#include "gs/gs_sync_calls.h"
#include "stubs/fs_system_stubs.h"
#include "stubs/guest_stdio.h"

namespace demo {

void boundPuts(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    ctx->pc = reg(ctx, kRegRa);
    ps2_stubs::puts(rdram, ctx, runtime);
}

void boundExit(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    ctx->pc = reg(ctx, kRegRa);
    ps2_stubs::exit(rdram, ctx, runtime);
}

void boundSyncV(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    ctx->pc = reg(ctx, kRegRa);
    ps2_stubs::sceGsSyncV(rdram, ctx, runtime);
}

}  // namespace demo
