// The semaphore calls: the parameter and status blocks, and the switch that
// only the plain form of a signal makes.

#include <gtest/gtest.h>

#include "kernel/kernel_call_handlers.h"
#include "kernel/sema_calls.h"
#include "tests/kernel/kernel_object_fixture.h"

namespace vektest {
namespace {

// Runs the semaphore calls against guest parameter blocks and checks both their answers and the
// scheduler's state. Tests call begin() first, then create semaphores through one shared block at
// a fixed address and park ready threads on them where waiters are needed. Successful signal, poll
// and delete calls answer the semaphore's id, and failures answer a negative code.
constexpr uint32_t kBlock = 0x000C0000;

class SemaCallsTest : public KernelTest {
public:
    // Fills the block in its guest layout, where the maximum comes before the initial count, the
    // reverse of this helper's parameters. The word at offset 12 is left as it is.
    int32_t createSema(int32_t initial, int32_t max, uint32_t attributes = 0, uint32_t option = 0) {
        guest.write32(kBlock + 0, 0xEEEE);  // count: not read
        guest.write32(kBlock + 4, static_cast<uint32_t>(max));
        guest.write32(kBlock + 8, static_cast<uint32_t>(initial));
        guest.write32(kBlock + 16, attributes);
        guest.write32(kBlock + 20, option);
        return call(&ps2_syscalls::CreateSema, kBlock);
    }
};

TEST_F(SemaCallsTest, CreateSemaReadsTheBlockAndRefusesBadCounts) {
    begin();
    EXPECT_EQ(call(&ps2_syscalls::CreateSema, 0), -1);  // address 0 is refused
    // The block is 24 bytes, so from 0x01FFFFEC its last word would lie past the end of RDRAM at
    // 0x02000000.
    EXPECT_EQ(call(&ps2_syscalls::CreateSema, 0x01FFFFEC), -1);
    // An initial count above the maximum is refused, and so is a maximum of 0. Neither refusal
    // uses up an id, since the first valid create gets 1.
    EXPECT_EQ(createSema(2, 1), -1);
    EXPECT_EQ(createSema(0, 0), -1);
    const int32_t id = createSema(0, 1, 0x5, 0x6);
    ASSERT_EQ(id, 1);
    const EeSemaphore* sema = scheduler().findSema(id);
    EXPECT_EQ(sema->count, 0);
    EXPECT_EQ(sema->maxCount, 1);
    EXPECT_EQ(sema->attributes, 0x5u);
    EXPECT_EQ(sema->option, 0x6u);
}

TEST_F(SemaCallsTest, ReferSemaStatusCountsTheWaitersAndTakesAddressZeroAsRdram) {
    begin();
    const int32_t id = createSema(0, 3, 0x7, 0x8);
    parkOnSema(readyThread(10), id);
    parkOnSema(readyThread(10), id);
    ASSERT_EQ(call(&ps2_syscalls::ReferSemaStatus, id, 0), 0);
    // The words are count, maximum, initial count, number of waiters, attributes and option.
    const uint32_t expected[] = {0, 3, 0, 2, 0x7, 0x8};
    for (uint32_t word = 0; word < 6; ++word) EXPECT_EQ(guest.read32(4 * word), expected[word]) << word;

    EXPECT_EQ(call(&ps2_syscalls::iReferSemaStatus, id, 0x01FFFFEC), -1);
    EXPECT_EQ(call(&ps2_syscalls::ReferSemaStatus, 99, 0x1000), -408);
}

TEST_F(SemaCallsTest, ASignalThatWakesAHigherPriorityWaiterSwitchesOnlyInThePlainForm) {
    for (const bool interruptForm : {true, false}) {
        SCOPED_TRACE(interruptForm);
        begin();
        const int32_t id = createSema(0, 1);
        const int32_t waiter = readyThread(10);
        parkOnSema(waiter, id);
        // Thread 0 means the caller. A lower number is a higher priority, so at 30 the caller
        // ranks below the waiter at 10. The waiter is still parked, so no switch may be pending
        // before the signal.
        ASSERT_EQ(call(&ps2_syscalls::ChangeThreadPriority, 0, 30), 0);
        ASSERT_FALSE(scheduler().isSwitchPending());
        if (interruptForm) {
            EXPECT_EQ(call(&ps2_syscalls::iSignalSema, id), id);
            EXPECT_EQ(scheduler().currentThreadId(), 1);
        } else {
            // The plain form leaves by exception when it switches threads and never returns here.
            // Its answer must therefore be in v0 beforehand, which is why v0 is read from the
            // context.
            EXPECT_THROW(call(&ps2_syscalls::SignalSema, id), EeDispatcherTransfer);
            EXPECT_EQ(ctx().s32(kRegV0), id);
            EXPECT_EQ(scheduler().currentThreadId(), 0);
        }
        // In both forms the woken thread finds the semaphore's id as the answer to its wait.
        EXPECT_EQ(v0Of(waiter), id);
    }
}

TEST_F(SemaCallsTest, PollAndDeleteAnswers) {
    begin();
    const int32_t id = createSema(1, 1);
    EXPECT_EQ(call(&ps2_syscalls::iPollSema, id), id);
    // The first poll took the single count, so this one finds 0 and answers -419 instead of
    // waiting.
    EXPECT_EQ(call(&ps2_syscalls::PollSema, id), -419);
    // An unknown id answers -408 at once, without parking the caller. A deleted id gives the same
    // answer below.
    EXPECT_EQ(call(&ps2_syscalls::WaitSema, 99), -408);
    EXPECT_EQ(call(&ps2_syscalls::iDeleteSema, id), id);
    EXPECT_EQ(call(&ps2_syscalls::DeleteSema, id), -408);
}

}  // namespace
}  // namespace vektest
