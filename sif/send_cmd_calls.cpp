// The EE's own SIF command send. The system-call table's entry copies the
// extra data inside EE memory and logs the first five sends; the stub
// table's entry of the same name (bound only when a lookup misses the
// first) copies the extra data into IOP memory. The packet itself goes
// nowhere: no IOP code waits for EE commands.

#include <atomic>
#include <vector>

#include "sif/guest_copy.h"
#include "sif/guest_records.h"
#include "sif/handlers.h"
#include "runtime/guest_range.h"
#include "runtime/ps2_runtime.h"
#include "runtime/r5900_context.h"
#include "runtime/runtime_log.h"

namespace {

constexpr uint32_t kSendCmdLogLimit = 5;
constexpr uint32_t kIopRamSize = 0x200000;

// The extra-data destination at sp+16 and, when the size word at sp+20 has
// host memory and there is a source, the extra size.
struct ExtraData {
    uint32_t source = 0;
    uint32_t destination = 0;
    uint32_t size = 0;
    bool sizeBacked = false;
};

ExtraData readExtra(uint8_t* rdram, const R5900Context& ctx) {
    ExtraData extra;
    extra.source = ctx.u32(kRegA3);
    const uint32_t sp = ctx.u32(kRegSp);
    extra.destination = sif_record::readWord(rdram, sp + 16);
    extra.sizeBacked = guest_range::guestRangeToHost(rdram, sp + 20, 4) != nullptr;
    if (extra.sizeBacked && extra.source != 0) extra.size = sif_record::readWord(rdram, sp + 20);
    return extra;
}

}  // namespace

namespace ps2_syscalls {

void sceSifSendCmd(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
    ExtraData extra;
    if (rdram != nullptr) {
        extra = readExtra(rdram, *ctx);
        if (extra.size != 0 && extra.destination != 0) {
            copyGuestRangeClamped(rdram, extra.destination, extra.source, extra.size);
        }
    }
    static std::atomic<uint32_t> logged{0};
    if (logged.fetch_add(1, std::memory_order_relaxed) < kSendCmdLogLimit) {
        RUNTIME_LOG("[sceSifSendCmd] cid=0x%x packet=0x%x psize=0x%x extra=0x%x\n", ctx->u32(kRegA0),
                    ctx->u32(kRegA1), ctx->u32(kRegA2), extra.destination);
    }
    ctx->setV0(1);
}

}  // namespace ps2_syscalls

namespace ps2_stubs {

void sceSifSendCmd(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    if (rdram == nullptr) return ctx->setV0(1);
    const ExtraData extra = readExtra(rdram, *ctx);
    if (!extra.sizeBacked || extra.destination == 0 || extra.source == 0 || extra.size == 0) return ctx->setV0(1);
    // The IOP range is checked whole before anything is read or allocated.
    if (runtime == nullptr || extra.size > kIopRamSize || !runtime->iopCheckRange(extra.destination, extra.size)) {
        return ctx->setV0(0);
    }
    std::vector<uint8_t> bytes(extra.size, 0);
    for (uint32_t i = 0; i < extra.size; ++i) {
        if (const uint8_t* byte = guest_range::locateGuestAddress(rdram, extra.source + i).host) bytes[i] = *byte;
    }
    ctx->setV0(runtime->iopWriteMemory(extra.destination, bytes.data(), extra.size) ? 1 : 0);
}

}  // namespace ps2_stubs
