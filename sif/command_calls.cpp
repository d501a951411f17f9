// The SIF command layer on the EE side: the command-handler table, the
// command buffers, the software registers and the delivery of the IOP
// side's commands to the game's handlers.

#include <cstring>
#include <exception>
#include <mutex>

#include "sif/commands.h"
#include "sif/handlers.h"
#include "sif/tables.h"
#include "kernel/ee_scheduler.h"
#include "kernel/guest_invocation.h"
#include "runtime/guest_range.h"
#include "runtime/ps2_runtime.h"
#include "runtime/r5900_context.h"

namespace ps2_stubs {

// Keeps the game's command handlers, buffer addresses and software registers in the shared
// SifTables, each access under its mutex, and starts a handler when a command arrives. An entry
// stored by sceSifAddCmdHandler is looked up by dispatchSifCommand, which copies it and releases
// the mutex before it allocates guest memory or queues the call. The payload block belongs to the
// dispatch until the call is queued, then to the completion that frees it. sceSifInitCmd changes
// no state, while sceSifExitCmd resets it.
void sceSifInitCmd(uint8_t*, R5900Context* ctx, PS2Runtime*) { ctx->setV0(0); }

void sceSifExitCmd(uint8_t*, R5900Context* ctx, PS2Runtime*) {
    resetSifState();
    ctx->setV0(0);
}

void sceSifAddCmdHandler(uint8_t*, R5900Context* ctx, PS2Runtime*) {
    SifTables& tables = sifTables();
    {
        std::lock_guard<std::mutex> lock(tables.mutex);
        // Adding an id a second time replaces its function and data word together.
        tables.commandHandlers[ctx->u32(kRegA0)] = SifCommandHandler{ctx->u32(kRegA1), ctx->u32(kRegA2)};
    }
    ctx->setV0(0);
}

void sceSifRemoveCmdHandler(uint8_t*, R5900Context* ctx, PS2Runtime*) {
    SifTables& tables = sifTables();
    {
        std::lock_guard<std::mutex> lock(tables.mutex);
        // Removing an id that has no handler changes nothing and still answers 0.
        tables.commandHandlers.erase(ctx->u32(kRegA0));
    }
    ctx->setV0(0);
}

namespace {

// Replaces one of the two buffer addresses; answers the previous one.
void swapBuffer(R5900Context* ctx, uint32_t SifTables::*buffer) {
    SifTables& tables = sifTables();
    uint32_t previous;
    {
        std::lock_guard<std::mutex> lock(tables.mutex);
        previous = tables.*buffer;
        tables.*buffer = ctx->u32(kRegA0);
    }
    // The old address is sign-extended: 0x80100000 comes back as 0xFFFFFFFF80100000.
    ctx->setV0Signed(int32_t(previous));
}

}  // namespace

void sceSifSetCmdBuffer(uint8_t*, R5900Context* ctx, PS2Runtime*) { swapBuffer(ctx, &SifTables::commandBuffer); }

void sceSifSetSysCmdBuffer(uint8_t*, R5900Context* ctx, PS2Runtime*) {
    swapBuffer(ctx, &SifTables::systemCommandBuffer);
}

// Answers the address last given to sceSifSetCmdBuffer; the system command buffer is not
// consulted.
void sceSifGetDataTable(uint8_t*, R5900Context* ctx, PS2Runtime*) {
    SifTables& tables = sifTables();
    uint32_t buffer;
    {
        std::lock_guard<std::mutex> lock(tables.mutex);
        buffer = tables.commandBuffer;
    }
    ctx->setV0Signed(int32_t(buffer));
}

void sceSifGetSreg(uint8_t*, R5900Context* ctx, PS2Runtime*) {
    SifTables& tables = sifTables();
    uint32_t value = 0;
    {
        std::lock_guard<std::mutex> lock(tables.mutex);
        // find instead of operator[], so reading a register that was never set answers 0 without
        // creating it.
        const auto found = tables.softwareRegisters.find(ctx->u32(kRegA0));
        if (found != tables.softwareRegisters.end()) value = found->second;
    }
    ctx->setV0Signed(int32_t(value));
}

void sceSifSetSreg(uint8_t*, R5900Context* ctx, PS2Runtime*) {
    SifTables& tables = sifTables();
    uint32_t previous = 0;
    {
        std::lock_guard<std::mutex> lock(tables.mutex);
        // Inserts only when the register is new. Setting register 3 to 5 for the first time
        // answers 0; setting it to 9 afterwards takes the second branch and answers 5.
        auto [it, inserted] = tables.softwareRegisters.try_emplace(ctx->u32(kRegA0), ctx->u32(kRegA1));
        if (!inserted) {
            previous = it->second;
            it->second = ctx->u32(kRegA1);
        }
    }
    ctx->setV0Signed(int32_t(previous));
}

bool dispatchSifCommand(uint8_t* rdram, PS2Runtime* runtime, uint32_t commandId, const void* payload,
                        size_t size) {
    if (size < kSifCommandMinSize || size > kSifCommandMaxSize || payload == nullptr) return false;
    if (runtime == nullptr || rdram == nullptr || !runtime->hasScheduler()) return false;
    SifCommandHandler handler;
    {
        SifTables& tables = sifTables();
        std::lock_guard<std::mutex> lock(tables.mutex);
        const auto found = tables.commandHandlers.find(commandId);
        if (found == tables.commandHandlers.end() || found->second.function == 0) return false;
        // Copied out under the lock, so a handler removed or replaced after this point does not
        // change the call being built.
        handler = found->second;
    }
    if (!runtime->hasGuestFunction(handler.function)) return false;

    const uint32_t block = runtime->guestMalloc(uint32_t(size), 16);
    if (block == 0) return false;
    uint8_t* host = guest_range::guestRangeToHost(rdram, block, size);
    if (host == nullptr) {
        // From the allocation on, each way out that queues nothing has to free the block itself.
        runtime->guestFree(block);
        return false;
    }
    std::memcpy(host, payload, size);

    GuestInvocation invocation;
    invocation.kind = GuestInvocationKind::SifCommandHandler;
    invocation.tag = commandId;
    // Registers not set below come from the main context.
    invocation.context = runtime->mainContext;
    invocation.context.pc = handler.function;
    invocation.context.setReg32(kRegA0, int32_t(block));
    invocation.context.setReg32(kRegA1, int32_t(handler.data));
    invocation.context.setReg32(kRegA2, 0);
    invocation.context.setReg32(kRegA3, 0);
    invocation.context.setReg32(kRegSp, 0);
    invocation.context.setReg32(kRegRa, 0);
    // The block is captured by value and the runtime as a plain pointer, so the runtime must still
    // exist when the handler returns.
    invocation.completion = [runtime, block](const R5900Context&, R5900Context&) { runtime->guestFree(block); };
    try {
        runtime->scheduler().queueInvocation(std::move(invocation));
    } catch (const std::exception&) {
        // Nothing was queued, so no completion will free the block.
        runtime->guestFree(block);
        return false;
    }
    return true;
}

}  // namespace ps2_stubs
