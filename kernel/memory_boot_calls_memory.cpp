// Guest memory calls: Copy, GetEntryAddress and findAddressInRange.

#include <cstring>

#include "kernel/memory_boot_calls.h"
#include "runtime/guest_range.h"
#include "runtime/r5900_context.h"
#include "runtime/guest_address.h"

namespace ps2_syscalls {

namespace {

constexpr uint32_t kEntryTable = 0x80012000;

// KSEG0 and KSEG1 values compare as the physical address they name.
uint32_t physicalForm(uint32_t value) {
    return value >= 0x80000000u && value <= 0xBFFFFFFFu ? value & 0x1FFFFFFFu : value;
}

}  // namespace

// Both whole ranges are checked before anything moves; overlapping ranges
// copy as if through a buffer.
void Copy(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
    const uint32_t size = ctx->u32(kRegA2);
    if (size != 0) {
        uint8_t* destination = guest_range::guestRangeToHost(rdram, ctx->u32(kRegA0), size);
        const uint8_t* source = guest_range::guestRangeToHost(rdram, ctx->u32(kRegA1), size);
        if (destination != nullptr && source != nullptr) std::memmove(destination, source, size);
    }
    ctx->setV0(0);
}

void GetEntryAddress(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
    const uint32_t address = kEntryTable + 4u * ctx->u32(kRegA0);
    const uint8_t* host = guest_range::guestRangeToHost(rdram, address, sizeof(uint32_t));
    int32_t word = 0;
    if (host != nullptr) std::memcpy(&word, host, sizeof(word));
    ctx->setV0Signed(word);
}

// The scan covers only the stretch of guest memory that the start address
// begins, so it never reads the same RDRAM twice through folded addresses,
// and it ends at the first match.
void findAddressInRange(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
    const uint64_t first = (uint64_t(ctx->u32(kRegA0)) + 3) & ~uint64_t(3);
    const uint64_t last = ctx->u32(kRegA1) & ~uint32_t(3);
    const uint32_t value = ctx->u32(kRegA2);
    ctx->setV0(0);
    if (first >= last) return;

    const uint32_t start = uint32_t(first);
    const size_t run = ps2_stubs::guestByteRun(start, size_t(last - first));
    const uint8_t* host = guest_range::guestRangeToHost(rdram, start, run);
    if (host == nullptr) return;
    for (size_t offset = 0; offset + 4 <= run; offset += 4) {
        uint32_t word;
        std::memcpy(&word, host + offset, sizeof(word));
        if (word == value || physicalForm(word) == physicalForm(value)) {
            ctx->setV0Signed(int32_t(start + uint32_t(offset)));
            return;
        }
    }
}

}  // namespace ps2_syscalls
