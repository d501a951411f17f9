/*
 * Pins down where the guest heap and the invocation stacks place memory by comparing exact
 * addresses and whole block lists. Most heap tests run on a small fixed range, so each expected
 * address follows from the requests made before it in the same test. Two tests use a bare harness
 * instead, to see the default range and a range based at zero. The stack tests cover a separate
 * allocator that hands out memory from the top of its area downwards. The last test drives the
 * heap class directly from several threads. Throughout, address 0 is the answer for a request that
 * fails.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <thread>
#include <vector>

#include "runtime/guest_heap.h"
#include "tests/support/runtime/guest_harness.h"

namespace {

// The heap as the entry point fixes it: [0x10000, 0x80000), locked.
class GuestHeap : public vektest::GuestTest {
protected:
    // Gives every test one free block of 0x70000 bytes to start from, which the block lists and
    // exhaustion checks below depend on.
    void SetUp() override { runtime().setGuestHeapRange(0x10000, 0x80000); }
    PS2Runtime& runtime() { return guest.runtime(); }
    std::vector<GuestHeapBlock> blocks() { return runtime().heap.state().blocks; }
};

// Order matters: the expected list has to be in the order the heap reports, which is by address in
// these tests. Only a bool comes back, so a failure does not say which block differs.
bool sameBlocks(const std::vector<GuestHeapBlock>& actual, const std::vector<GuestHeapBlock>& expected) {
    if (actual.size() != expected.size()) return false;
    for (size_t i = 0; i < actual.size(); ++i) {
        if (actual[i].address != expected[i].address || actual[i].size != expected[i].size ||
            actual[i].free != expected[i].free) {
            return false;
        }
    }
    return true;
}

// Sizes round up to 16, so a request for 1 byte moves the next block from 0x10000 to 0x10010. The
// 0x70000 request equals the whole range and fails because two small blocks are already taken.
TEST_F(GuestHeap, FirstFitAllocationsAndExhaustion) {
    EXPECT_EQ(runtime().guestMalloc(1, 0), 0x10000u);
    EXPECT_EQ(runtime().guestMalloc(1, 0), 0x10010u);
    EXPECT_EQ(runtime().guestMalloc(0x70000, 0), 0u);
    EXPECT_EQ(runtime().guestMalloc(0, 16), 0u);
    // Rounding 0xFFFFFFF1 up to 16 would give 0x100000000, which is 0 in 32 bits; the request must
    // fail instead of passing as a tiny one.
    EXPECT_EQ(runtime().guestMalloc(0xFFFFFFF1u, 16), 0u);
    // The failed requests left the break at the end of the second block.
    EXPECT_EQ(runtime().guestHeapBreak(), 0x10020u);
    // What is left is exactly one free block to the end.
    EXPECT_EQ(runtime().guestMalloc(0x80000 - 0x10020, 16), 0x10020u);
    EXPECT_EQ(runtime().guestMalloc(1, 16), 0u);
}

// After the first block the next free address is 0x10010; rounded up to 64 it becomes 0x10040, and
// the 0x30 bytes skipped must stay usable as a free block.
TEST_F(GuestHeap, AlignmentLeavesAFreeBlockBeforeTheAllocation) {
    ASSERT_EQ(runtime().guestMalloc(16, 0), 0x10000u);
    EXPECT_EQ(runtime().guestMalloc(16, 64), 0x10040u);
    EXPECT_TRUE(sameBlocks(blocks(), {{0x10000, 0x10, 0},
                                      {0x10010, 0x30, 1},
                                      {0x10040, 0x10, 0},
                                      {0x10050, 0x80000 - 0x10050, 1}}));
    // 24 is no power of two and acts as 16: the gap before 0x10040 is used.
    EXPECT_EQ(runtime().guestMalloc(16, 24), 0x10010u);
}

TEST_F(GuestHeap, FreeMergesNeighboursInEitherOrder) {
    // Each pass must end with the heap whole again, because the second pass relies on getting the
    // same layout.
    for (bool forward : {true, false}) {
        const uint32_t a = runtime().guestMalloc(32, 16);
        const uint32_t b = runtime().guestMalloc(32, 16);
        // The guard separates a and b from the large free tail, so freeing both leaves a hole of
        // exactly 64 bytes that only a real merge can fill.
        const uint32_t guard = runtime().guestMalloc(32, 16);
        runtime().guestFree(forward ? a : b);
        runtime().guestFree(forward ? b : a);
        EXPECT_EQ(runtime().guestMalloc(64, 16), a) << "the merged block is found first";
        runtime().guestFree(a);
        runtime().guestFree(guard);
        EXPECT_TRUE(sameBlocks(blocks(), {{0x10000, 0x70000, 1}}));
    }
}

TEST_F(GuestHeap, FreeIgnoresUnknownAddresses) {
    const uint32_t a = runtime().guestMalloc(64, 16);
    // Keeps the first block from merging with the free tail, so the list after the free still
    // shows it as an entry of its own.
    runtime().guestMalloc(16, 16);
    const auto before = blocks();
    runtime().guestFree(a + 16);  // inside a block
    runtime().guestFree(0x70000);  // never allocated
    runtime().guestFree(0);
    EXPECT_TRUE(sameBlocks(blocks(), before));
    runtime().guestFree(a);
    const auto afterFree = blocks();
    runtime().guestFree(a);  // already freed
    EXPECT_TRUE(sameBlocks(blocks(), afterFree));
}

// Follows one block through every outcome. 100 rounds to 112, so asking for 112 changes nothing;
// 40 rounds to 48, so the next small request lands at p + 48 and blocks any further growth in
// place.
TEST_F(GuestHeap, ReallocGrowsInPlaceShrinksMovesAndFrees) {
    const uint32_t p = runtime().guestMalloc(32, 16);
    std::memcpy(guest.rdram() + p, "abcdefgh", 8);
    EXPECT_EQ(runtime().guestRealloc(p, 100, 16), p);  // grows into the following free block
    EXPECT_EQ(runtime().guestRealloc(p, 112, 16), p);  // same rounded size
    EXPECT_EQ(runtime().guestRealloc(p, 40, 16), p);   // shrinks, the tail is free again
    EXPECT_EQ(runtime().guestMalloc(16, 16), p + 48);

    // Blocked behind: the block moves and keeps its bytes.
    const uint32_t moved = runtime().guestRealloc(p, 256, 16);
    EXPECT_NE(moved, p);
    EXPECT_EQ(std::memcmp(guest.rdram() + moved, "abcdefgh", 8), 0);
    EXPECT_EQ(runtime().guestMalloc(48, 16), p) << "the old block was freed";

    EXPECT_EQ(runtime().guestRealloc(moved, 0, 16), 0u);
    EXPECT_EQ(runtime().guestRealloc(0x70000, 64, 16), 0u);  // unknown block
    // The holes at p and p + 48 are taken again by now, so the first fit is the block freed two
    // calls earlier.
    EXPECT_EQ(runtime().guestRealloc(0, 16, 16), moved) << "realloc of 0 allocates (first fit reuses the freed block)";
}

TEST_F(GuestHeap, CallocZeroesAndRefusesOverflowingProducts) {
    // Dirties the memory first, so the zeroes found later must come from the allocation.
    std::memset(guest.rdram() + 0x10000, 0xCC, 64);
    const uint32_t p = runtime().guestCalloc(4, 16, 16);
    ASSERT_EQ(p, 0x10000u);
    for (int i = 0; i < 64; ++i) EXPECT_EQ(guest.rdram()[p + i], 0);
    // The product is 0x100010000; cut to 32 bits it would be 0x10000, a size that fits, so the
    // overflow has to be caught before allocating.
    EXPECT_EQ(runtime().guestCalloc(0x10000, 0x10001, 16), 0u);
    EXPECT_EQ(runtime().guestCalloc(0, 16, 16), 0u);
}

TEST_F(GuestHeap, LockedRangeIgnoresSetupHeap) {
    runtime().setupGuestHeap(0x569E81, 0x800000);
    EXPECT_EQ(runtime().guestHeapBase(), 0x10000u);
    EXPECT_EQ(runtime().guestHeapEnd(), 0x80000u);
    EXPECT_EQ(runtime().guestMalloc(16, 16), 0x10000u);
}

TEST(GuestHeapDefaults, LazyBuildAndSetupHeapWhileUnlocked) {
    vektest::GuestHarness guest;
    PS2Runtime& runtime = guest.runtime();
    EXPECT_EQ(runtime.guestHeapBase(), 0x100000u);
    EXPECT_EQ(runtime.guestHeapEnd(), 0x100000u);  // the requested base until built
    EXPECT_EQ(runtime.guestMalloc(1, 16), 0x100000u);
    EXPECT_EQ(runtime.guestHeapEnd(), 0x1F00000u);

    // The unaligned base rounds up to the next multiple of 16, from 0x569E81 to 0x569E90.
    runtime.setupGuestHeap(0x569E81, 0x600000);
    EXPECT_EQ(runtime.guestHeapBase(), 0x569E90u);
    EXPECT_EQ(runtime.guestHeapEnd(), 0x600000u);
    runtime.setupGuestHeap(0, 0x500000);  // keeps the base; an end below it means the ceiling
    EXPECT_EQ(runtime.guestHeapBase(), 0x569E90u);
    EXPECT_EQ(runtime.guestHeapEnd(), 0x1F00000u);
    runtime.setupGuestHeap(0x1F80000, 0);  // at the ceiling: empty heap
    EXPECT_EQ(runtime.guestMalloc(16, 16), 0u);
}

TEST(GuestHeapDefaults, AHeapBasedAtZeroNeverAnswersAddressZero) {
    vektest::GuestHarness guest;
    PS2Runtime& runtime = guest.runtime();
    runtime.setGuestHeapRange(0x2000000, 0x1000);  // base folds to RDRAM offset 0
    EXPECT_EQ(runtime.guestHeapBase(), 0u);
    // Since 0 means failure, the first 16 bytes are given up and the first block starts at 0x10.
    EXPECT_EQ(runtime.guestMalloc(16, 16), 0x10u);
    EXPECT_EQ(runtime.guestMalloc(16, 16), 0x20u);
}

// The area holds 0x78000 bytes, room for exactly 30 stacks of 0x4000. The address returned is 16
// below the top of each stack: 0xF8000 - 0x10 is 0xF7FF0, and the next is 0x4000 lower.
TEST(GuestInvocationStacks, CarvedDownwardsUntilTheAreaIsFull) {
    vektest::GuestHarness guest;
    PS2Runtime& runtime = guest.runtime();
    runtime.setInvocationStackArea(0x80000, 0xF8000);
    EXPECT_EQ(runtime.allocInvocationStack(0x4000, 16), 0xF7FF0u);
    EXPECT_EQ(runtime.allocInvocationStack(0x4000, 16), 0xF3FF0u);
    for (int i = 3; i <= 30; ++i) EXPECT_NE(runtime.allocInvocationStack(0x4000, 16), 0u) << i;
    EXPECT_EQ(runtime.allocInvocationStack(0x4000, 16), 0u);
    EXPECT_EQ(runtime.allocInvocationStack(0, 16), 0u);
}

TEST(GuestInvocationStacks, DefaultAreaIsTheTopMegabyte) {
    vektest::GuestHarness guest;
    EXPECT_EQ(guest.runtime().allocInvocationStack(0x4000, 16), 0x1FFFFF0u);
    EXPECT_EQ(guest.runtime().allocInvocationStack(0xFFFFFFFF, 16), 0u);
}

// The heap's own lock: threads that allocate and free at once never get
// overlapping blocks, and freeing everything leaves one free block again.
TEST(GuestHeapLock, ConcurrentCallersGetDisjointBlocks) {
    ::GuestHeap heap;
    // One megabyte is far more than the 800 blocks of 48 bytes requested, so a 0 address would be
    // a fault and not exhaustion.
    heap.setup(0x100000, 0x200000);
    constexpr int kThreads = 4;
    constexpr int kBlocksEach = 200;
    std::vector<std::vector<uint32_t>> taken(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&heap, &taken, t] {
            for (int i = 0; i < kBlocksEach; ++i) {
                const uint32_t address = heap.malloc(48);
                // Frees every third block at once, so frees and allocations overlap between
                // threads.
                if (i % 3 == 0) {
                    heap.free(address);
                } else {
                    // Each thread appends only to its own list, and the outer vector is not
                    // resized while they run, so no lock is needed here.
                    taken[t].push_back(address);
                }
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    // The set exposes duplicate addresses on insertion and gives the sorted order that the overlap
    // check needs.
    std::set<uint32_t> starts;
    for (const std::vector<uint32_t>& list : taken) {
        for (const uint32_t address : list) {
            EXPECT_NE(address, 0u);
            EXPECT_TRUE(starts.insert(address).second) << address;
        }
    }
    uint32_t previousEnd = 0;
    for (const uint32_t start : starts) {  // 48 bytes each, in address order
        EXPECT_GE(start, previousEnd);
        previousEnd = start + 48;
    }
    for (const std::vector<uint32_t>& list : taken) {
        for (const uint32_t address : list) heap.free(address);
    }
    // The leading :: selects the runtime's heap class; inside this namespace the bare name means
    // the fixture.
    const ::GuestHeap::State state = heap.state();
    ASSERT_EQ(state.blocks.size(), 1u);
    EXPECT_EQ(state.blocks[0].free, 1);
    EXPECT_EQ(state.blocks[0].size, 0x100000u);
}

}  // namespace
