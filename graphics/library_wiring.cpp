/*
 * Binds each graphics hook to its kernel or reporter function, adapting the vsync callback, which
 * needs a scheduler.
 */
#include "graphics/library_wiring.h"

#include "graphics/library_hooks.h"
#include "kernel/ee_scheduler.h"
#include "kernel/gs_vsync_calls.h"
#include "kernel/ps2_syscalls.h"
#include "runtime/ps2_runtime.h"
#include "runtime/r5900_context.h"
#include "runtime/stub_reporter.h"

namespace {

uint32_t setVSyncCallback(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime, uint32_t handler) {
    // Answers 0, the same as a missing hook, so callers see no previous handler.
    if (runtime == nullptr || !runtime->hasScheduler()) return 0;
    EeScheduler& scheduler = runtime->scheduler();
    // Must come before the callback is set, so the scheduler knows the calling thread.
    scheduler.ensureCurrentThread(*ctx, rdram);
    // gp is taken at install time because guest code reaches its small data through it.
    return scheduler.setVSyncCallback(handler, ctx->u32(kRegGp));
}

}  // namespace

void installGraphicsLibraryWiring() {
    ps2_stubs::GraphicsLibraryHooks hooks;
    hooks.reportUnimplemented = &ps2_stubs::unimplementedStub;
    hooks.raiseDmacInterrupt = &ps2_syscalls::raiseInterrupt;
    hooks.waitNextVSync = &ps2_syscalls::waitNextVSync;
    hooks.setVSyncCallback = &setVSyncCallback;
    ps2_stubs::installGraphicsLibraryHooks(hooks);
}
