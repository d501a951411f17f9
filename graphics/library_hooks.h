#pragma once
// What the graphics library handlers need from the libraries above the
// graphics path: the reporter of unimplemented routines, the DMAC interrupt
// controller, and the vsync wait and callback of the EE kernel. The machine
// assembly installs them when it builds a runtime; until then each hook is
// missing and its caller does without it (see each field).

#include <cstdint>

struct R5900Context;
class PS2Runtime;

namespace ps2_stubs {

struct GraphicsLibraryHooks {
    // Reports a call of the routine `name` (may throw). Missing: v0 = -1.
    void (*reportUnimplemented)(const char* name, uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) = nullptr;
    // Raises a DMAC interrupt of the cause. Missing: nothing is raised.
    void (*raiseDmacInterrupt)(uint8_t* rdram, PS2Runtime* runtime, uint32_t cause) = nullptr;
    // Blocks the calling guest thread until the next vsync, then v0 = result
    // (a negative result gives the field parity). Missing: v0 = result at once.
    void (*waitNextVSync)(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime, int32_t result) = nullptr;
    // Adopts the caller as the current thread and installs the guest vsync
    // callback with the caller's gp; answers the previous handler. Missing: 0.
    uint32_t (*setVSyncCallback)(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime, uint32_t handler) = nullptr;
};

// Replaces every hook (any thread; the handlers read them atomically).
void installGraphicsLibraryHooks(const GraphicsLibraryHooks& hooks);
GraphicsLibraryHooks graphicsLibraryHooks();

}  // namespace ps2_stubs
