#pragma once
// GuestFunctionTable: one flat array of host functions, one slot for each
// word-aligned guest PC from kFirstPc up to (not including) kEndPc. The
// generated code fills it before the entry point runs; the port installers
// patch it before the game thread starts. A lookup is one bounds test and one
// load. Also here: the per-thread ring of the last 64 looked-up PCs that the
// miss reports print, and the stub that a missed lookup answers.

#include <bit>
#include <cstdint>
#include <string>

#include "runtime/guest_function.h"

class GuestFunctionTable {
public:
    static constexpr uint32_t kFirstPc = 0x100008;
    static constexpr uint32_t kEndPc = 0x4AEBF4;
    static constexpr uint32_t kSlotCount = 965371;
    static_assert((kEndPc - kFirstPc) / 4 == kSlotCount);

    // Slot of a PC, or kSlotCount when the PC is misaligned or outside: the
    // rotation moves the two alignment bits to the top, so one unsigned
    // comparison tests both.
    static constexpr uint32_t slotOf(uint32_t pc) {
        const uint32_t slot = std::rotr(pc - kFirstPc, 2);
        return slot < kSlotCount ? slot : kSlotCount;
    }
    static constexpr bool covers(uint32_t pc) { return slotOf(pc) != kSlotCount; }

    // The function of a PC, or null when the PC is outside or its slot empty.
    GuestFunction find(uint32_t pc) const {
        const uint32_t slot = std::rotr(pc - kFirstPc, 2);
        return slot < kSlotCount ? slots_[slot] : nullptr;
    }
    // Writes the slot of a covered PC (null empties it); false otherwise.
    bool set(uint32_t pc, GuestFunction fn) {
        const uint32_t slot = slotOf(pc);
        if (slot == kSlotCount) return false;
        slots_[slot] = fn;
        return true;
    }

private:
    GuestFunction slots_[kSlotCount] = {};
};

// The process-wide table (zero-initialised static storage, no start-up code).
extern constinit GuestFunctionTable gGuestFunctionTable;
inline GuestFunctionTable& guestFunctionTable() { return gGuestFunctionTable; }

// The calling thread's recent-dispatch ring: the last 64 looked-up PCs. A
// record is one store and one increment; the count of all records ever made
// gives both the next slot and whether the ring has wrapped.
struct RecentDispatchRing {
    static constexpr uint32_t kSize = 64;
    uint32_t pcs[kSize];
    uint64_t count;
};
extern thread_local constinit RecentDispatchRing tlsRecentDispatches;

inline void recordRecentDispatch(uint32_t pc) {
    RecentDispatchRing& ring = tlsRecentDispatches;
    const uint64_t count = ring.count;
    ring.pcs[count % RecentDispatchRing::kSize] = pc;
    ring.count = count + 1;
}

// The calling thread's ring, oldest first: "0x..." joined by " -> ", or
// "(empty)" when nothing was looked up yet.
std::string formatRecentDispatches();

// The kind's name ("DirectJump" ... "Return"), "Unknown" above 4.
const char* guestBranchKindName(GuestBranchKind kind);

// Answered by a missed lookup: reports the miss of the context's pc as a
// dispatch miss (kind IndirectJump, source 0, operation "dispatch").
void missingGuestFunctionStub(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
