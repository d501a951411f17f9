// The RPC buffer pool never hands out a server block that a sid is still
// bound to: it skips held slots, and with every slot held it answers 0.

#include "sif/rpc_pool.h"

#include <gtest/gtest.h>

#include <set>

#include "tests/support/runtime/guest_harness.h"

namespace {

TEST(RpcServerPool, HeldBlocksAreSkippedAndAPoolOfHeldBlocksIsFull) {
    vektest::GuestHarness guest;
    RpcServerPool& pool = RpcServerPool::instance();
    pool.resetCounters();
    std::set<uint32_t> held;
    const auto isHeld = [&held](uint32_t address) { return held.contains(address); };

    for (int n = 0; n < 64; ++n) held.insert(pool.takeServerBlock(guest.rdram(), isHeld));
    EXPECT_EQ(held.size(), 64u);
    EXPECT_EQ(*held.begin(), RpcServerPool::serverBlockAddress(0));

    testing::internal::CaptureStderr();
    EXPECT_EQ(pool.takeServerBlock(guest.rdram(), isHeld), 0u);
    EXPECT_EQ(pool.takeServerBlock(guest.rdram(), isHeld), 0u);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[vek] RPC server pool full (64 slots): every slot is still bound\n");

    // Slot 5 is given back: the next block is slot 5, whatever the counter says.
    held.erase(RpcServerPool::serverBlockAddress(5));
    testing::internal::CaptureStderr();
    EXPECT_EQ(pool.takeServerBlock(guest.rdram(), isHeld), RpcServerPool::serverBlockAddress(5));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[vek] RPC server pool full (64 slots): reusing slot 5\n");
    pool.resetCounters();
}

}  // namespace
