/*
 * Walks a guest array of 16-byte entries, reading each run through cdReadIntoRdram in order and
 * moving the drive position past it. A failure stops the walk, but runs already read stay in RDRAM
 * and the position stays after the last of them.
 */
#include <cstring>

#include "cdvd/cd_read.h"
#include "cdvd/cd_state.h"
#include "runtime/guest_range.h"
#include "runtime/r5900_context.h"

namespace ps2_stubs {

namespace {

constexpr uint32_t kChainEntries = 64;
constexpr uint32_t kChainEntrySize = 16;
constexpr uint32_t kChainEnd = 0xFFFFFFFFu;

uint32_t wordAt(const uint8_t* bytes, size_t offset) {
    uint32_t value;
    std::memcpy(&value, bytes + offset, sizeof(value));
    return value;
}

// Reads the runs of the chain; false at an unreadable entry or a failed read.
bool readChain(CdState& state, uint8_t* rdram, uint32_t chain) {
    // Reaching 64 entries without an end marker still counts as success.
    for (uint32_t i = 0; i < kChainEntries; ++i) {
        const uint8_t* entry = guest_range::guestRangeToHost(rdram, chain + kChainEntrySize * i, kChainEntrySize);
        if (entry == nullptr) return false;
        const uint32_t lbn = wordAt(entry, 0);
        const uint32_t count = wordAt(entry, 4);
        const uint32_t buffer = wordAt(entry, 8);
        // A zero count ends the whole chain; later entries are not looked at.
        if (lbn == kChainEnd || count == 0) return true;
        if (!cdReadIntoRdram(state, rdram, lbn, count, buffer)) return false;
        state.streamingLbn = lbn + count;
    }
    return true;
}

}  // namespace

void sceCdReadChain(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
    ctx->setV0Signed(readChain(cdState(), rdram, ctx->u32(kRegA0)) ? 1 : 0);
}

}  // namespace ps2_stubs
