/*
 * Carries the guest's module load and stop calls to the IOP runtime and mirrors their outcome in
 * the tracked module table. A load first copies path and arguments out of guest memory, so the
 * runtime works on host copies. A stop consults the runtime and the table independently, because
 * either may know an id that the other does not.
 */
#include "iop/types.h"
#include "sif/module_calls.h"

#include <cstring>
#include <mutex>
#include <string>

#include "sif/module_table.h"
#include "runtime/guest_range.h"
#include "runtime/ps2_runtime.h"

namespace ps2_syscalls {

namespace {

// A longer path is cut off here, not rejected.
constexpr size_t kModulePathLimit = 260;
constexpr uint32_t kModuleArgumentLimit = 0x10000;

// Bytes of RDRAM at (address + i) & 0x1FFFFFF up to a zero byte, at most 260.
std::string readModulePath(uint8_t* rdram, uint32_t address) {
    std::string path;
    if (rdram == nullptr || address == 0) return path;
    for (size_t i = 0; i < kModulePathLimit; ++i) {
        // The mask applies to each byte, so a path that runs past 0x1FFFFFF continues at address 0
        // and never leaves the 32 MiB.
        const char c = char(rdram[(address + i) & 0x1FFFFFFu]);
        if (c == '\0') break;
        path.push_back(c);
    }
    return path;
}

}  // namespace

std::optional<std::vector<uint8_t>> copyModuleArguments(uint8_t* rdram, uint32_t address, uint32_t length) {
    std::vector<uint8_t> arguments;
    // Tested before the address, so a load without arguments may pass a null one.
    if (length == 0) return arguments;
    if (length > kModuleArgumentLimit || address == 0 || rdram == nullptr) return std::nullopt;
    // The whole block is checked before anything is copied.
    const uint8_t* host = guest_range::guestRangeToHost(rdram, address, length);
    if (host == nullptr) return std::nullopt;
    arguments.assign(host, host + length);
    return arguments;
}

void SifLoadModule(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    const std::string path = readModulePath(rdram, ctx->u32(kRegA0));
    const std::optional<std::vector<uint8_t>> arguments =
        copyModuleArguments(rdram, ctx->u32(kRegA2), ctx->u32(kRegA1));
    if (path.empty() || !arguments || runtime == nullptr) {
        ctx->setV0Signed(-1);
        return;
    }
    const kovu::iop::IopModuleLoadResult result = runtime->iopLoadModule(
        path, arguments->empty() ? nullptr : arguments->data(), uint32_t(arguments->size()));
    // A failed load can be answered too; recordLoad ignores its id of 0 or below, while the log
    // line and v0 still carry it.
    if (result.answered) sifTrackedModuleTable().recordLoad(result.moduleId, path, sifModuleKey(path));
    logSifModuleEvent("load-emulated", result.moduleId, 1, path);
    ctx->setV0Signed(result.moduleId);
}

void SifStopModule(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    const int32_t moduleId = ctx->s32(kRegA0);
    const uint32_t resultAddress = ctx->u32(kRegA3);
    // Every id is offered to the IOP side, also ids below 1.
    int32_t moduleResult = -1;
    const bool stopped = runtime != nullptr && runtime->iopStopModule(moduleId, moduleResult);

    bool known = false;
    uint32_t refs = 0;
    std::string path;
    if (moduleId >= 1) {
        SifTrackedModuleTable& table = sifTrackedModuleTable();
        // This lock must end with the block: logSifModuleEvent below takes the same mutex, which
        // is not recursive.
        std::lock_guard<std::mutex> lock(table.mutex);
        const auto found = table.modules.find(moduleId);
        if (found != table.modules.end()) {
            SifTrackedModule& module = found->second;
            // The count stops at 0 instead of wrapping. After one load, the first stop leaves 0
            // references, and a second stop still finds the entry and succeeds.
            if (module.refCount > 0) --module.refCount;
            module.loaded = module.refCount != 0;
            known = true;
            refs = module.refCount;
            path = module.path;
        }
    }
    if (rdram != nullptr && resultAddress != 0) {
        // A result address outside guest memory is skipped without affecting v0.
        if (uint8_t* word = guest_range::guestRangeToHost(rdram, resultAddress, 4)) {
            const int32_t value = stopped ? moduleResult : known ? 0 : -1;
            std::memcpy(word, &value, sizeof(value));
        }
    }
    if (!stopped && !known) {
        ctx->setV0Signed(-1);
        return;
    }
    // The entry stays in the table, also at no reference.
    logSifModuleEvent(stopped ? "stop-emulated" : "stop", moduleId, refs, path);
    ctx->setV0(0);
}

}  // namespace ps2_syscalls
