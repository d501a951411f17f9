// sceSifLoadModuleBuffer: an IRX image the game placed in RDRAM, loaded on
// the IOP side under a name made from the image's first 2 KB.

#include "sif/elf_module_calls_buffer.h"

#include <cinttypes>
#include <cstdio>
#include <string>

#include "iop/types.h"
#include "sif/module_calls.h"
#include "sif/module_table.h"
#include "runtime/ps2_runtime.h"

namespace ps2_syscalls {

namespace {

// Names an image by its contents, since it arrives as an address without a path, then has the IOP
// side load it and records the answered id under that name. Bad input, uncopied arguments or a
// null runtime answer -1 before the IOP side is called.
constexpr uint32_t kNamedPrefixBytes = 2048;
constexpr uint64_t kFnvOffsetBasis = 0x14650FB0739D0383ull;
constexpr uint64_t kFnvPrime = 0x100000001B3ull;

}  // namespace

std::string sifModuleBufferName(const uint8_t* rdram, uint32_t image) {
    uint64_t hash = kFnvOffsetBasis;
    for (uint32_t i = 0; i < kNamedPrefixBytes; ++i) {
        hash ^= rdram[(image + i) & 0x1FFFFFFu];
        hash *= kFnvPrime;
    }
    // The name is 13 characters of prefix and 16 hex digits, 29 in all.
    char name[40];
    std::snprintf(name, sizeof(name), "iopbuf:fnv64:%016" PRIx64, hash);
    return name;
}

void sceSifLoadModuleBuffer(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    const uint32_t image = ctx->u32(kRegA0);
    if (rdram == nullptr || image == 0) {
        ctx->setV0Signed(-1);
        return;
    }
    const std::string name = sifModuleBufferName(rdram, image);
    // The address is in a2 and the length in a1, so the registers are passed in reverse order.
    const std::optional<std::vector<uint8_t>> arguments =
        copyModuleArguments(rdram, ctx->u32(kRegA2), ctx->u32(kRegA1));
    if (!arguments || runtime == nullptr) {
        ctx->setV0Signed(-1);
        return;
    }
    const kovu::iop::IopModuleLoadResult result = runtime->iopLoadModuleBuffer(
        image, arguments->empty() ? nullptr : arguments->data(), uint32_t(arguments->size()));
    // Only an answered load enters the table; the log line and v0 follow either way.
    if (result.answered) sifTrackedModuleTable().recordLoad(result.moduleId, name, sifModuleKey(name));
    logSifModuleEvent("load-buffer-emulated", result.moduleId, 1, name);
    ctx->setV0Signed(result.moduleId);
}

}  // namespace ps2_syscalls
