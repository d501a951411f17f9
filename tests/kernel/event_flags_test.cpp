// Event flags: the AND/OR condition, the two clear modes, the release walk in
// queue order over the bits each release leaves, polling and deletion.

#include <gtest/gtest.h>

#include <cstring>

#include "kernel/event_flags.h"
#include "tests/kernel/kernel_object_fixture.h"

namespace vektest {
namespace {

using EventFlagsTest = KernelTest;

// The mode word is a set of bits: 0x01 makes one wanted bit enough, 0x10 clears the wanted bits
// and 0x20 clears the whole flag. From 0x7 with 0x3 wanted, 0x10 leaves 0x7 & ~0x3 = 0x4, while
// 0x20 leaves 0.
TEST_F(EventFlagsTest, ConditionAndBitsLeftByEachMode) {
    struct Case {
        uint32_t bits, wanted, mode;
        bool holds;
        uint32_t left;
    };
    // clang-format off
    const Case cases[] = {
        {0x3, 0x3, 0x00, true,  0x3},
        {0x1, 0x3, 0x00, false, 0x1},
        {0x1, 0x3, 0x01, true,  0x1},
        {0x4, 0x3, 0x01, false, 0x4},
        {0x7, 0x3, 0x10, true,  0x4},
        {0x7, 0x3, 0x11, true,  0x4},
        {0x7, 0x3, 0x20, true,  0x0},
        {0x7, 0x3, 0x30, true,  0x0},  // clear-all wins
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        EXPECT_EQ(eventFlagConditionHolds(c.bits, c.wanted, c.mode), c.holds);
        if (c.holds) {
            EXPECT_EQ(eventFlagBitsAfterWait(c.bits, c.wanted, c.mode), c.left);
        }
    }
}

// Setting 0x2 on top of 0x1 gives 0x3, which satisfies a and stays whole because a's mode clears
// nothing. Then b sees 0x3 and removes 0x2, so the flag ends at 0x1.
TEST_F(EventFlagsTest, SetReleasesWaitersFrontToBackEachSeeingTheBitsTheLastLeft) {
    begin();
    const int32_t flag = scheduler().createEventFlag(0x1, 0x2, 0);
    const int32_t a = readyThread(10);
    const int32_t b = readyThread(10);
    parkOnEventFlag(a, flag, 0x3, 0x00, 0x1000);  // all of 0x3
    parkOnEventFlag(b, flag, 0x2, 0x11, 0x1004);  // any of 0x2, then clear it
    // The words start as all ones so that a 0x3 found later must come from the release.
    guest.write32(0x1000, 0xFFFFFFFF);
    guest.write32(0x1004, 0xFFFFFFFF);

    EXPECT_EQ(scheduler().setEventFlag(flag, 0x2, false), 0);
    EXPECT_EQ(scheduler().readyLevels().level(10), (std::deque<int32_t>{a, b}));
    EXPECT_EQ(v0Of(a), 0);
    EXPECT_EQ(v0Of(b), 0);
    EXPECT_EQ(guest.read32(0x1000), 0x3u);
    // The result word takes the bits from before b's own clear: 0x3, not the 0x1 that remains.
    EXPECT_EQ(guest.read32(0x1004), 0x3u);
    EXPECT_EQ(scheduler().findEventFlag(flag)->currentBits, 0x1u);
    EXPECT_TRUE(scheduler().findEventFlag(flag)->waiters.empty());
}

// The walk goes on past a waiter it cannot release. With 0x1 set, a lacks the 0x4 of its 0x5 and
// keeps its place, while b behind it is released and its mode 0x20 empties the flag.
TEST_F(EventFlagsTest, AWaiterWhoseConditionStillFailsStaysQueued) {
    begin();
    const int32_t flag = scheduler().createEventFlag(0, 0x2, 0);
    const int32_t a = readyThread(10);
    const int32_t b = readyThread(10);
    parkOnEventFlag(a, flag, 0x5, 0x00);
    parkOnEventFlag(b, flag, 0x1, 0x20);
    EXPECT_EQ(scheduler().setEventFlag(flag, 0x1, false), 0);
    EXPECT_EQ(thread(a).state, EeThreadState::Waiting);
    EXPECT_EQ(thread(b).state, EeThreadState::Ready);
    EXPECT_EQ(scheduler().findEventFlag(flag)->waiters, (std::deque<int32_t>{a}));
    EXPECT_EQ(scheduler().findEventFlag(flag)->currentBits, 0u);
}

TEST_F(EventFlagsTest, AWaitWhoseConditionHoldsAnswersAtOnceAndClears) {
    begin();
    const int32_t flag = scheduler().createEventFlag(0x6, 0, 0);
    guest.write32(0x2000, 0);
    // Mode 0x21 is any-bit plus clear-all: 0x2 is present in 0x6, so the call returns 0, reports
    // 0x6 and leaves the flag at 0 without giving up the thread.
    EXPECT_EQ(scheduler().waitEventFlag(flag, 0x2, 0x21, 0x2000), 0);
    EXPECT_EQ(guest.read32(0x2000), 0x6u);
    EXPECT_EQ(scheduler().findEventFlag(flag)->currentBits, 0u);
    EXPECT_EQ(scheduler().currentThreadId(), 1);

    EXPECT_EQ(scheduler().waitEventFlag(99, 0x1, 0, 0), -409);  // unknown: no wait
    // The flag is 0 by now, so this wait must block. It leaves by throwing, with the wait record
    // and the queue entry already made, and so has no return value.
    EXPECT_THROW(scheduler().waitEventFlag(flag, 0x1, 0, 0), EeDispatcherTransfer);
    EXPECT_EQ(thread(1).wait.kind, EeWaitKind::EventFlag);
    EXPECT_EQ(scheduler().findEventFlag(flag)->waiters, (std::deque<int32_t>{1}));
}

// The released waiter's result word obeys the rule that accepted it, so a
// word in the scratchpad receives the bits as one in RDRAM does.
TEST_F(EventFlagsTest, AResultWordInTheScratchpadIsWrittenOnRelease) {
    begin();
    const int32_t flag = scheduler().createEventFlag(0, 0, 0);
    const int32_t a = readyThread(10);
    // One matching bit is enough here, yet the word receives all of 0x18 and not just the 0x8
    // asked for.
    parkOnEventFlag(a, flag, 0x8, 0x01, 0x70000100);
    EXPECT_EQ(scheduler().setEventFlag(flag, 0x18, false), 0);
    uint32_t word = 0;
    std::memcpy(&word, runtime().memory.getScratchpad() + 0x100, sizeof(word));
    EXPECT_EQ(word, 0x18u);
}

TEST_F(EventFlagsTest, PollReportsTheBitsBeforeClearingOrMinus421) {
    begin();
    const int32_t flag = scheduler().createEventFlag(0x9, 0, 0);
    // A nonzero start shows that a failed poll also writes its output, as 0.
    uint32_t bits = 7;
    EXPECT_EQ(scheduler().pollEventFlag(flag, 0x6, 0x00, bits), -421);
    EXPECT_EQ(bits, 0u);
    EXPECT_EQ(scheduler().pollEventFlag(flag, 0x8, 0x10, bits), 0);
    EXPECT_EQ(bits, 0x9u);
    EXPECT_EQ(scheduler().findEventFlag(flag)->currentBits, 0x1u);
    EXPECT_EQ(scheduler().pollEventFlag(99, 0x1, 0, bits), -409);
}

TEST_F(EventFlagsTest, ClearAndsTheMaskAndDeletionReleasesWaitersWithMinus425) {
    begin();
    const int32_t flag = scheduler().createEventFlag(0xF0F0, 0x2, 0);
    // The argument holds the bits to keep: 0xF0F0 & 0xFF00 is 0xF000.
    EXPECT_EQ(scheduler().clearEventFlag(flag, 0xFF00), 0);
    EXPECT_EQ(scheduler().findEventFlag(flag)->currentBits, 0xF000u);
    EXPECT_EQ(scheduler().clearEventFlag(99, 0), -409);

    const int32_t a = readyThread(10);
    const int32_t b = readyThread(10);
    // Neither 0x1 nor 0x2 is in 0xF000, so both threads are still queued when the flag is deleted.
    parkOnEventFlag(a, flag, 0x1, 0);
    parkOnEventFlag(b, flag, 0x2, 0);
    EXPECT_EQ(scheduler().deleteEventFlag(flag, false), 0);
    EXPECT_EQ(scheduler().findEventFlag(flag), nullptr);
    EXPECT_EQ(v0Of(a), -425);
    EXPECT_EQ(v0Of(b), -425);
    EXPECT_EQ(scheduler().readyLevels().level(10), (std::deque<int32_t>{a, b}));
    EXPECT_EQ(scheduler().deleteEventFlag(flag, false), -409);
}

}  // namespace
}  // namespace vektest
