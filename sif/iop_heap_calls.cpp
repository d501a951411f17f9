// The IOP heap calls and the IOP reset calls of the EE side.

#include "sif/handlers.h"
#include "runtime/ps2_runtime.h"
#include "runtime/r5900_context.h"

namespace ps2_stubs {

namespace {

constexpr uint32_t kIopHeapAlignment = 64;

void allocate(R5900Context* ctx, PS2Runtime* runtime, uint32_t size) {
    ctx->setV0Signed(runtime != nullptr ? int32_t(runtime->iopAllocMemory(size, kIopHeapAlignment)) : 0);
}

void release(R5900Context* ctx, PS2Runtime* runtime) {
    const bool freed = runtime != nullptr && runtime->iopFreeMemory(ctx->u32(kRegA0)) != 0;
    ctx->setV0Signed(freed ? 0 : -1);
}

}  // namespace

void sceSifAllocIopHeap(uint8_t*, R5900Context* ctx, PS2Runtime* runtime) { allocate(ctx, runtime, ctx->u32(kRegA0)); }

void sceSifAllocSysMemory(uint8_t*, R5900Context* ctx, PS2Runtime* runtime) {
    allocate(ctx, runtime, ctx->u32(kRegA1));
}

void sceSifFreeIopHeap(uint8_t*, R5900Context* ctx, PS2Runtime* runtime) { release(ctx, runtime); }

void sceSifFreeSysMemory(uint8_t*, R5900Context* ctx, PS2Runtime* runtime) { release(ctx, runtime); }

// The whole IOP side is reset; the SIF, RPC and module tables are not.
void sceSifRebootIop(uint8_t*, R5900Context* ctx, PS2Runtime* runtime) {
    if (runtime != nullptr) runtime->iopReset();
    ctx->setV0(1);
}

void sceSifResetIop(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) { sceSifRebootIop(rdram, ctx, runtime); }

}  // namespace ps2_stubs
