/*
 * Checks the dense table that maps guest code addresses to host functions: its bounds and slot
 * numbers, replacing and querying entries, and what a lookup does on a hit or a miss. Lookups also
 * feed a per-thread ring of recent addresses, which the miss message prints as its trace. Stderr
 * is captured around the calls, since the exact messages, or their absence, are part of what is
 * tested.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "runtime/guest_function_table.h"
#include "tests/support/runtime/guest_harness.h"

namespace {

// Serves as a recognisable address to store in slots and compare with lookup results.
void doNothing(uint8_t*, R5900Context*, PS2Runtime*) {}

using FunctionTable = vektest::GuestTest;

TEST(GuestFunctionTableLayout, PublishedNumbersAndSlotMapping) {
    EXPECT_EQ(GuestFunctionTable::kFirstPc, 0x100008u);
    EXPECT_EQ(GuestFunctionTable::kEndPc, 0x4AEBF4u);
    // One slot per 4-byte instruction: (0x4AEBF4 - 0x100008) / 4 = 965371. The end is exclusive,
    // so the last slot, 965370, belongs to 0x4AEBF0.
    EXPECT_EQ(GuestFunctionTable::kSlotCount, 965371u);
    EXPECT_EQ(GuestFunctionTable::slotOf(0x100008), 0u);
    EXPECT_EQ(GuestFunctionTable::slotOf(0x4AEBF0), 965370u);
    EXPECT_FALSE(GuestFunctionTable::covers(0x4AEBF4));
    EXPECT_FALSE(GuestFunctionTable::covers(0x100004));
    // Lies within the bounds but not on a multiple of 4, so it has no slot of its own.
    EXPECT_FALSE(GuestFunctionTable::covers(0x100009));
    EXPECT_FALSE(GuestFunctionTable::covers(0x10000A));
    EXPECT_FALSE(GuestFunctionTable::covers(0));
    EXPECT_FALSE(GuestFunctionTable::covers(0xFFFFFFFC));
}

TEST_F(FunctionTable, ReplaceAcceptsTheLastSlotAndRefusesOutsideWithItsMessage) {
    // Emptying the slot first means that the later hasGuestFunction can only be true because of
    // the replacement.
    guest.registerFunction(0x4AEBF0, nullptr);  // the harness restores the slot afterwards
    testing::internal::CaptureStderr();
    EXPECT_TRUE(guest.runtime().replaceGuestFunction(0x4AEBF0, &doNothing));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(guest.runtime().hasGuestFunction(0x4AEBF0));

    // One address at the exclusive end, one a word below the start and one unaligned: all three
    // get the same message.
    for (uint32_t pc : {0x4AEBF4u, 0x100004u, 0x100009u}) {
        testing::internal::CaptureStderr();
        EXPECT_FALSE(guest.runtime().replaceGuestFunction(pc, &doNothing));
        char expected[128];
        std::snprintf(expected, sizeof(expected),
                      "[function-table] cannot replace guest PC 0x%x: outside generated dense table "
                      "[0x100008, 0x4aebf4)\n",
                      pc);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), expected);
        EXPECT_FALSE(guest.runtime().hasGuestFunction(pc));
    }
}

TEST_F(FunctionTable, HasGuestFunctionNeedsAlignedFilledSlot) {
    guest.registerFunction(0x100100, &doNothing);
    EXPECT_TRUE(guest.runtime().hasGuestFunction(0x100100));
    // Rounding 0x100102 down would hit the filled slot at 0x100100, so this shows that the address
    // is not rounded. 0x100104 is aligned but its slot is empty.
    EXPECT_FALSE(guest.runtime().hasGuestFunction(0x100102));
    EXPECT_FALSE(guest.runtime().hasGuestFunction(0x100104));
}

TEST_F(FunctionTable, LookupMissPrintsTheErrorLineAndAnswersTheStub) {
    // The region decides only the codeRegion field. 0x100500 lies inside it and still misses,
    // because its slot is empty; 0x600000 lies outside and prints no.
    guest.runtime().memory.registerCodeRegion(0x100000, 0x200000);
    testing::internal::CaptureStderr();
    GuestFunction fn = guest.runtime().lookupGuestFunction(0x100500);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(fn, &missingGuestFunctionStub);
    EXPECT_EQ(err.rfind("Error: No exact recompiled function for guest PC 0x100500 tableBase=0x100008 "
                        "tableEnd=0x4aebf4 codeRegion=yes trace=",
                        0),
              0u)
        << err;
    // The trace already ends with the missed address, so a lookup must enter it in the ring before
    // printing.
    EXPECT_TRUE(err.ends_with("0x100500\n")) << err;

    testing::internal::CaptureStderr();
    guest.runtime().lookupGuestFunction(0x600000);
    EXPECT_NE(testing::internal::GetCapturedStderr().find(" codeRegion=no trace="), std::string::npos);
}

TEST_F(FunctionTable, LookupHitAnswersTheSlotSilently) {
    guest.registerFunction(0x100100, &doNothing);
    testing::internal::CaptureStderr();
    EXPECT_EQ(guest.runtime().lookupGuestFunction(0x100100), &doNothing);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// The ring is per thread; each case runs on a fresh thread.
std::string ringAfterLookups(PS2Runtime& runtime, uint32_t count) {
    std::string text;
    // The main thread's ring may hold addresses from earlier tests; a new thread starts with an
    // empty one.
    std::thread worker([&] {
        testing::internal::CaptureStderr();
        for (uint32_t i = 0; i < count; ++i) runtime.lookupGuestFunction(0x100000 + 4 * i);
        // Called only to end the capture; the miss messages it returns are dropped.
        testing::internal::GetCapturedStderr();
        // Has to run inside the worker, as the calling thread would format its own ring.
        text = formatRecentDispatches();
    });
    worker.join();
    return text;
}

std::string expectedRing(uint32_t first, uint32_t last) {
    std::string text;
    for (uint32_t i = first; i <= last; ++i) {
        if (!text.empty()) text += " -> ";
        char pc[16];
        std::snprintf(pc, sizeof(pc), "0x%x", 0x100000 + 4 * i);
        text += pc;
    }
    return text;
}

TEST_F(FunctionTable, RecentDispatchRingKeepsTheLast64OldestFirst) {
    EXPECT_EQ(ringAfterLookups(guest.runtime(), 0), "(empty)");
    // 0x100000 and 0x100004 lie below the table's first address, so the ring records lookups that
    // miss too.
    EXPECT_EQ(ringAfterLookups(guest.runtime(), 3), "0x100000 -> 0x100004 -> 0x100008");
    EXPECT_EQ(ringAfterLookups(guest.runtime(), 63), expectedRing(0, 62));
    EXPECT_EQ(ringAfterLookups(guest.runtime(), 64), expectedRing(0, 63));
    // 70 lookups into 64 places push out the first six, leaving numbers 6 to 69.
    EXPECT_EQ(ringAfterLookups(guest.runtime(), 70), expectedRing(6, 69));
}

TEST(GuestBranchKindName, NamesAndUnknown) {
    EXPECT_STREQ(guestBranchKindName(GuestBranchKind::DirectJump), "DirectJump");
    EXPECT_STREQ(guestBranchKindName(GuestBranchKind::DirectCall), "DirectCall");
    EXPECT_STREQ(guestBranchKindName(GuestBranchKind::IndirectJump), "IndirectJump");
    EXPECT_STREQ(guestBranchKindName(GuestBranchKind::IndirectCall), "IndirectCall");
    EXPECT_STREQ(guestBranchKindName(GuestBranchKind::Return), "Return");
    // None of the five named kinds has this value, so the name falls back to "Unknown".
    EXPECT_STREQ(guestBranchKindName(static_cast<GuestBranchKind>(5)), "Unknown");
}

}  // namespace

namespace {

// An override installed over a function the program does not have (the demo
// under the port's installers) says nothing at start; the empty slot is
// reported only if the override ever calls on.
TEST_F(FunctionTable, EntryToWrapTakesAnEmptySlotSilently) {
    guest.registerFunction(0x100100, &doNothing);
    testing::internal::CaptureStderr();
    EXPECT_EQ(guest.runtime().entryToWrap(0x100100), &doNothing);
    // lookupGuestFunction answers the same stub for this address but prints an error line;
    // entryToWrap must stay silent.
    EXPECT_EQ(guest.runtime().entryToWrap(0x100500), &missingGuestFunctionStub);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

}  // namespace
