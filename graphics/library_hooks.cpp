/*
 * Holds the installed hooks in process-wide atomics and hands callers a copy of them.
 */
#include "graphics/library_hooks.h"

#include <atomic>

namespace ps2_stubs {

namespace {
std::atomic<decltype(GraphicsLibraryHooks::reportUnimplemented)> reportHook{nullptr};
std::atomic<decltype(GraphicsLibraryHooks::raiseDmacInterrupt)> raiseHook{nullptr};
std::atomic<decltype(GraphicsLibraryHooks::waitNextVSync)> waitHook{nullptr};
std::atomic<decltype(GraphicsLibraryHooks::setVSyncCallback)> callbackHook{nullptr};
}  // namespace

// A null member uninstalls that hook. The release stores pair with the acquire loads below, so
// whatever was set up before the install is visible to a handler that sees the new pointer.
void installGraphicsLibraryHooks(const GraphicsLibraryHooks& hooks) {
    reportHook.store(hooks.reportUnimplemented, std::memory_order_release);
    raiseHook.store(hooks.raiseDmacInterrupt, std::memory_order_release);
    waitHook.store(hooks.waitNextVSync, std::memory_order_release);
    callbackHook.store(hooks.setVSyncCallback, std::memory_order_release);
}

// Each hook is loaded by itself; callers test the pointers in the returned copy before calling.
GraphicsLibraryHooks graphicsLibraryHooks() {
    GraphicsLibraryHooks hooks;
    hooks.reportUnimplemented = reportHook.load(std::memory_order_acquire);
    hooks.raiseDmacInterrupt = raiseHook.load(std::memory_order_acquire);
    hooks.waitNextVSync = waitHook.load(std::memory_order_acquire);
    hooks.setVSyncCallback = callbackHook.load(std::memory_order_acquire);
    return hooks;
}

}  // namespace ps2_stubs
