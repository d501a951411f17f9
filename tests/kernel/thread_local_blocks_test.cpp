// Each live guest thread's own TLS block, handed back when the thread goes.

#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "kernel/rpc_pool_base.h"
#include "kernel/thread_local_blocks.h"
#include "tests/support/kernel/scheduler_fixture.h"

namespace vektest {
namespace {

using ps2_syscalls::kThreadLocalBlockSize;

class ThreadLocalBlockTest : public SchedulerTest {
protected:
    // Computed on each call from the RPC pool's base, so the tests keep no fixed address for the
    // pool.
    uint32_t poolStart() const { return ps2_syscalls::rpcPoolBase() + ps2_syscalls::kThreadLocalPoolOffset; }
    // The pool is 64 blocks, the end excluded. An address outside it is how these tests recognise
    // a block that came from the guest heap.
    bool inPool(uint32_t address) const {
        return address >= poolStart() && address < poolStart() + 64 * kThreadLocalBlockSize;
    }
    // Asks on behalf of any thread, whereas GetThreadTLS, called with only a context, answers for
    // the running one.
    uint32_t blockFor(EeThread& thread) {
        return ps2_syscalls::threadLocalBlockFor(scheduler(), thread, guest.rdram(), &guest.runtime());
    }
    // Returns the scheduler's own entry, not the local that was moved from, so the localBlock that
    // threadLocalBlockFor records can be read back through findThread.
    EeThread& dormantThread(int32_t id) {
        EeThread thread;
        thread.id = id;
        return scheduler().insertThread(std::move(thread));
    }
};

TEST_F(ThreadLocalBlockTest, AThreadKeepsItsBlockWhichIsZeroedOnlyWhenHandedOut) {
    start();
    R5900Context& ctx = guest.ctx();
    ps2_syscalls::GetThreadTLS(guest.rdram(), &ctx, &guest.runtime());
    const uint32_t block = uint32_t(ctx.gpr[kRegV0].u64[0]);
    ASSERT_TRUE(inPool(block));
    // Blocks lie a whole number of block sizes from the pool's start, which itself need not be a
    // multiple of that size; hence the two remainders are compared.
    EXPECT_EQ(block % kThreadLocalBlockSize, poolStart() % kThreadLocalBlockSize);
    for (uint32_t i = 0; i < kThreadLocalBlockSize; ++i) ASSERT_EQ(guest.rdram()[block + i], 0) << i;

    guest.write32(block + 8, 0xCAFE);
    ps2_syscalls::GetThreadTLS(guest.rdram(), &ctx, &guest.runtime());
    EXPECT_EQ(uint32_t(ctx.gpr[kRegV0].u64[0]), block);
    EXPECT_EQ(guest.read32(block + 8), 0xCAFEu);
    EXPECT_EQ(scheduler().findThread(1)->localBlock, block);
}

TEST_F(ThreadLocalBlockTest, The65thLiveThreadGetsABlockOfItsOwn) {
    start();
    std::set<uint32_t> blocks;
    // Ids 2 to 65 take the 64 pool slots and id 66 has to go elsewhere. Thread 1 exists too but
    // never asked for a block, so it holds no slot.
    for (int32_t id = 2; id <= 66; ++id) {
        const uint32_t block = blockFor(dormantThread(id));
        ASSERT_NE(block, 0u) << id;
        EXPECT_EQ(inPool(block), id <= 65) << id;
        blocks.insert(block);
    }
    ASSERT_EQ(blocks.size(), 65u);
    // A std::set iterates in ascending order, so checking neighbours is enough to rule out an
    // overlap between any two blocks.
    for (auto it = blocks.begin(); std::next(it) != blocks.end(); ++it) {
        EXPECT_GE(*std::next(it) - *it, kThreadLocalBlockSize);  // no two overlap
    }
}

TEST_F(ThreadLocalBlockTest, ADeletedThreadsBlockGoesToTheNextThreadFreshlyZeroed) {
    start();
    // Fills the pool, so that the slot thread 9 gives up is the only free one and thread 70 must
    // receive exactly that address.
    for (int32_t id = 2; id <= 65; ++id) blockFor(dormantThread(id));
    EeThread& leaving = *scheduler().findThread(9);
    const uint32_t block = leaving.localBlock;
    guest.write32(block, 0x1234);
    ps2_syscalls::releaseThreadLocalBlock(&guest.runtime(), leaving);
    EXPECT_EQ(leaving.localBlock, 0u);

    EXPECT_EQ(blockFor(dormantThread(70)), block);
    EXPECT_EQ(guest.read32(block), 0u);

    // A block from the guest heap goes back to the heap.
    EeThread& fromHeap = dormantThread(71);
    // Thread 70 has filled the pool again, which forces this block onto the heap.
    const uint32_t heapBlock = blockFor(fromHeap);
    ASSERT_FALSE(inPool(heapBlock));
    ps2_syscalls::releaseThreadLocalBlock(&guest.runtime(), fromHeap);
    EXPECT_EQ(guest.runtime().guestMalloc(kThreadLocalBlockSize, 16), heapBlock);
}

TEST_F(ThreadLocalBlockTest, SlotsOfThreadsThatNoLongerExistAreFreeAgain) {
    start();
    // All 64 slots are taken here, so a pool address after the restart shows that slots of
    // vanished threads were reclaimed.
    for (int32_t id = 2; id <= 65; ++id) blockFor(dormantThread(id));
    start();  // a new start empties the thread table without releasing anything
    EXPECT_TRUE(inPool(blockFor(dormantThread(2))));
    // Without guest memory the call answers 0 and records no block in the thread.
    EXPECT_EQ(ps2_syscalls::threadLocalBlockFor(scheduler(), dormantThread(3), nullptr, &guest.runtime()), 0u);
    EXPECT_EQ(scheduler().findThread(3)->localBlock, 0u);
}

}  // namespace
}  // namespace vektest
