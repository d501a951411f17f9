/*
 * Defines the storage of the function table and of each thread's ring of looked-up PCs, and turns
 * misses into readable reports. The ring is thread-local, so a trace shows the calling thread's
 * lookups alone and needs no lock.
 */
#include "runtime/guest_function_table.h"

#include <cstdio>

#include "runtime/ps2_runtime.h"

constinit GuestFunctionTable gGuestFunctionTable;
thread_local constinit RecentDispatchRing tlsRecentDispatches = {};

std::string formatRecentDispatches() {
    const RecentDispatchRing& ring = tlsRecentDispatches;
    if (ring.count == 0) return "(empty)";
    const bool wrapped = ring.count >= RecentDispatchRing::kSize;
    const uint32_t count = wrapped ? RecentDispatchRing::kSize : static_cast<uint32_t>(ring.count);
    // Once the ring has wrapped, the next slot to be written holds the oldest PC. With count 70,
    // first is 6 and the slots are read 6 to 63, then 0 to 5.
    const uint32_t first = wrapped ? static_cast<uint32_t>(ring.count % RecentDispatchRing::kSize) : 0;
    std::string text;
    // Fourteen characters are the longest entry: "0x", eight digits and the four of " -> ".
    text.reserve(count * 14);
    char number[16];
    for (uint32_t i = 0; i < count; ++i) {
        if (i != 0) text += " -> ";
        std::snprintf(number, sizeof(number), "0x%x", ring.pcs[(first + i) % RecentDispatchRing::kSize]);
        text += number;
    }
    return text;
}

const char* guestBranchKindName(GuestBranchKind kind) {
    switch (kind) {
        case GuestBranchKind::DirectJump: return "DirectJump";
        case GuestBranchKind::DirectCall: return "DirectCall";
        case GuestBranchKind::IndirectJump: return "IndirectJump";
        case GuestBranchKind::IndirectCall: return "IndirectCall";
        case GuestBranchKind::Return: return "Return";
    }
    return "Unknown";
}

void missingGuestFunctionStub(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    runtime->reportMissingBranchTarget(rdram, ctx, ctx->pc, 0, GuestBranchKind::IndirectJump, "dispatch");
}
