/*
 * Serves a sector read by turning the guest's buffer address into a span of RDRAM and filling it
 * from the sector source before returning. The handler first takes the registers as LBN, count and
 * buffer. If that read fails and the LBN is unknown, it tries the same three registers in five
 * other orders, and when none works it zero-fills the destination and returns 0. The shared
 * CdState carries the drive position, which moves only on success, and the counters that limit
 * logging.
 */
#include "cdvd/cd_read.h"

#include <cstdio>
#include <cstring>

#include "cdvd/cd_sector_source.h"
#include "cdvd/cd_state.h"
#include "runtime/guest_range.h"
#include "runtime/r5900_context.h"
#include "runtime/runtime_log.h"

namespace ps2_stubs {

namespace {

// Caps the count of a reordered request, so that a buffer address misread as a count, such as
// 0x100000, is turned down.
constexpr uint32_t kMaxRecoveredCount = 0x4000;
constexpr uint32_t kRecoveredLogLines = 16;
constexpr uint32_t kUnresolvedLogLines = 32;

// Another reading of a0..a2: which register gives the LBN, the count and the buffer.
struct ArgumentOrder {
    const char* label;
    int lbn;
    int count;
    int buffer;
};

constexpr ArgumentOrder kOtherOrders[] = {
    {"a2/a1/a0", kRegA2, kRegA1, kRegA0}, {"a0/a2/a1", kRegA0, kRegA2, kRegA1},
    {"a1/a0/a2", kRegA1, kRegA0, kRegA2}, {"a1/a2/a0", kRegA1, kRegA2, kRegA0},
    {"a2/a0/a1", kRegA2, kRegA0, kRegA1},
};

// The LBN is a registered file's or lies inside the disc image.
bool lbnIsKnown(CdState& state, uint32_t lbn) {
    // Files come first, so a registered file's sectors count as known even when no image size is
    // available.
    if (state.fileCovering(lbn) != nullptr) return true;
    uint64_t sectors = 0;
    return cdImageSectorCount(state, sectors) && lbn < sectors;
}

}  // namespace

CdRdramRun cdRdramDestination(uint8_t* rdram, uint32_t buffer, uint32_t count) {
    // The mask drops the high address bits: 0x20100000 lands at 0x100000. The offset stays below
    // the RDRAM size, so room is at least 1.
    const uint32_t offset = buffer & (guest_range::kRdramSize - 1);
    const uint64_t wanted = static_cast<uint64_t>(count) * kCdSectorSize;
    const uint64_t room = guest_range::kRdramSize - offset;
    CdRdramRun run;
    run.length = wanted < room ? wanted : room;
    run.host = guest_range::guestRangeToHost(rdram, nullptr, offset, static_cast<size_t>(run.length));
    return run;
}

bool cdReadIntoRdram(CdState& state, uint8_t* rdram, uint32_t lbn, uint32_t count, uint32_t buffer) {
    const CdRdramRun destination = cdRdramDestination(rdram, buffer, count);
    if (destination.host == nullptr) {
        state.lastError = true;
        return false;
    }
    return readCdSectors(state, lbn, count, destination.host, destination.length);
}

void sceCdRead(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
    CdState& state = cdState();
    const uint32_t lbn = ctx->u32(kRegA0);
    const uint32_t count = ctx->u32(kRegA1);
    const uint32_t buffer = ctx->u32(kRegA2);
    if (count == 0) {
        state.streamingLbn = lbn;
        ctx->setV0Signed(1);
        return;
    }
    if (cdReadIntoRdram(state, rdram, lbn, count, buffer)) {
        // The position advances by the full count, even when the destination was cut at the end of
        // RDRAM.
        state.streamingLbn = lbn + count;
        ctx->setV0Signed(1);
        return;
    }

    // A request that names a known sector is taken as meant; only one that
    // names nothing may have come with its values in another order.
    if (!lbnIsKnown(state, lbn)) {
        // The first order that passes wins. With a0=0x100000, a1=4, a2=300 and sector 0x100000
        // unknown, a2/a1/a0 reads 4 sectors from LBN 300 into 0x100000 and leaves the position at
        // 304.
        for (const ArgumentOrder& order : kOtherOrders) {
            const uint32_t otherLbn = ctx->u32(order.lbn);
            const uint32_t otherCount = ctx->u32(order.count);
            if (otherCount > kMaxRecoveredCount || !lbnIsKnown(state, otherLbn)) continue;
            if (otherCount != 0 && !cdReadIntoRdram(state, rdram, otherLbn, otherCount, ctx->u32(order.buffer))) {
                continue;
            }
            if (state.alternateArgsLogCount < kRecoveredLogLines) {
                ++state.alternateArgsLogCount;
                RUNTIME_LOG("[sceCdRead] recovered with alternate args %s (pc=0x%x ra=0x%x a0=0x%x a1=0x%x a2=0x%x)\n",
                            order.label, ctx->pc, ctx->u32(kRegRa), lbn, count, buffer);
            }
            state.streamingLbn = otherLbn + otherCount;
            ctx->setV0Signed(1);
            return;
        }
    }

    // Uses the registers in their normal order again, so the guest finds zeros where it expected
    // data.
    const CdRdramRun destination = cdRdramDestination(rdram, buffer, count);
    if (destination.host != nullptr) std::memset(destination.host, 0, static_cast<size_t>(destination.length));
    if (state.unresolvedLogCount < kUnresolvedLogLines) {
        ++state.unresolvedLogCount;
        std::fprintf(stderr, "[sceCdRead] unresolved request pc=0x%x ra=0x%x a0=0x%x a1=0x%x a2=0x%x\n", ctx->pc,
                     ctx->u32(kRegRa), lbn, count, buffer);
        std::fflush(stderr);
    }
    ctx->setV0Signed(0);
}

}  // namespace ps2_stubs
