// The published snapshot: built only on every 256th request, sorted by id,
// without invocation threads, carrying the main context's registers, and
// copied under its own lock.

#include <gtest/gtest.h>

#include "tests/support/kernel/scheduler_fixture.h"

namespace vektest {
namespace {

// Requests snapshots until one is built; answers its generation.
uint64_t publishUntilBuilt(EeScheduler& s) {
    // Of any 256 requests in a row one builds, wherever the scheduler's request count stands, so
    // 256 tries suffice. The loop ends right after the building request, which leaves the caller
    // at the start of a fresh round of 256.
    const uint64_t before = s.snapshot().generation;
    for (int i = 0; i < 256 && s.snapshot().generation == before; ++i) s.publishSnapshot();
    return s.snapshot().generation;
}

using SchedulerSnapshotTest = SchedulerTest;

// Starting from a build, 255 requests must leave the generation alone and the 256th must raise it
// by exactly one.
TEST_F(SchedulerSnapshotTest, OnlyEvery256thRequestBuildsASnapshot) {
    start();
    EeScheduler& s = scheduler();
    const uint64_t built = publishUntilBuilt(s);
    ASSERT_GT(built, 0u);
    for (int i = 0; i < 255; ++i) s.publishSnapshot();
    EXPECT_EQ(s.snapshot().generation, built);
    s.publishSnapshot();
    EXPECT_EQ(s.snapshot().generation, built + 1);
}

// Ids are added out of order (thread 9 before 3, semaphore 4 before 2, event flag 7 before 1), so
// the expected order can only come from sorting.
TEST_F(SchedulerSnapshotTest, TheSnapshotListsThreadsAndObjectsByIdWithoutInvocationThreads) {
    start();
    EeScheduler& s = scheduler();
    EeThread& waiting = addSleepingThread(9, 30, 0x100400);
    waiting.wait = EeWaitRecord{EeWaitKind::Semaphore, SemaWait{4}, {}};
    waiting.context.setReg32(kRegSp, 0x1F000);
    // The frame has its own pc and sp. The snapshot entry must show 0x100410 and 0x2F000 from this
    // top frame, not 0x100400 and 0x1F000 from the thread underneath.
    waiting.frames.push_back(GuestInvocation::call(GuestInvocationKind::IpuCallback, 0x100410, 0));
    waiting.frames.back().context.setReg32(kRegSp, 0x2F000);
    addThread(3, 20, 0x100420);
    // This thread must be left out: the list still holds three entries, ids 1, 3 and 9.
    s.acquireInvocationThread();
    EeSemaphore& sema = s.kernelObjects().semaphores[4];
    sema.id = 4;
    sema.count = 0;
    sema.maxCount = 2;
    // Filled in by hand to agree with thread 9's wait record, since no real wait call ran. The
    // snapshot reports only the number of waiters.
    sema.waiters = {9};
    s.kernelObjects().semaphores[2].id = 2;
    s.kernelObjects().eventFlags[7].id = 7;
    s.kernelObjects().eventFlags[7].currentBits = 0x30;
    s.kernelObjects().eventFlags[1].id = 1;
    publishUntilBuilt(s);

    const EeSchedulerSnapshot snap = s.snapshot();
    ASSERT_EQ(snap.threads.size(), 3u);
    EXPECT_EQ(snap.threads[0].id, 1);
    EXPECT_EQ(snap.threads[1].id, 3);
    EXPECT_EQ(snap.threads[1].state, static_cast<uint8_t>(EeThreadState::Ready));
    const EeThreadSnapshotEntry& nine = snap.threads[2];
    EXPECT_EQ(nine.id, 9);
    EXPECT_EQ(nine.pc, 0x100410u);  // the active context: its top frame
    EXPECT_EQ(nine.sp, 0x2F000u);
    EXPECT_EQ(nine.waitKind, static_cast<uint8_t>(EeWaitKind::Semaphore));
    EXPECT_EQ(nine.waitObjectId, 4u);
    EXPECT_EQ(nine.currentPriority, 30u);
    EXPECT_EQ(nine.frameCount, 1u);
    ASSERT_EQ(snap.semaphores.size(), 2u);
    EXPECT_EQ(snap.semaphores[0].id, 2);
    EXPECT_EQ(snap.semaphores[1].id, 4);
    EXPECT_EQ(snap.semaphores[1].maxCount, 2);
    EXPECT_EQ(snap.semaphores[1].waiterCount, 1u);
    ASSERT_EQ(snap.eventFlags.size(), 2u);
    EXPECT_EQ(snap.eventFlags[0].id, 1);
    EXPECT_EQ(snap.eventFlags[1].currentBits, 0x30u);
}

TEST_F(SchedulerSnapshotTest, TheSnapshotCarriesTheMainContextsRegisters) {
    start();
    EeScheduler& s = scheduler();
    R5900Context& main = guest.runtime().mainContext;
    // Word 3 is the top of the 128-bit register, so a copy of just the lower 64 bits would fail
    // here.
    main.gpr[31].u32[3] = 0xA5A5A5A5;
    main.cop0[kCop0EPC] = 0x00100120;
    publishUntilBuilt(s);
    const EeSchedulerSnapshot snap = s.snapshot();
    EXPECT_EQ(snap.mainGpr[31].u32[3], 0xA5A5A5A5u);
    EXPECT_EQ(snap.mainCop0[kCop0EPC], 0x00100120u);
}

TEST_F(SchedulerSnapshotTest, TheSnapshotCarriesTheWatchedIoRegistersAsAGuestReadSeesThem) {
    start();
    EeScheduler& s = scheduler();
    GuestMemory& memory = guest.runtime().memory;
    memory.writeIORegister(0x10008010, 0x00123450);  // VIF0_MADR
    memory.writeIORegister(0x10009000, 0x00000145);  // VIF1_CHCR with STR: reads as finished
    // Values come back in the order given here, unsorted. 0x145 reads as 0x45 because the STR bit,
    // 0x100, is dropped, and the third register, which the test never writes, reads 0.
    s.setSnapshotIoRegisters({0x10009000, 0x10008010, 0x1000A020});
    publishUntilBuilt(s);
    const EeSchedulerSnapshot snap = s.snapshot();
    EXPECT_EQ(snap.ioRegisterAddresses, (std::vector<uint32_t>{0x10009000, 0x10008010, 0x1000A020}));
    EXPECT_EQ(snap.ioRegisterValues, (std::vector<uint32_t>{0x00000045, 0x00123450, 0}));
}

}  // namespace
}  // namespace vektest
