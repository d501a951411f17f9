// The event-flag calls: argument checks in their order, the single-wait
// attribute, result words and the status block.

#include <gtest/gtest.h>

#include <string>

#include "kernel/kernel_call_handlers.h"
#include "tests/kernel/kernel_object_fixture.h"

namespace vektest {
namespace {

constexpr uint32_t kBlock = 0x000C0000;

class EventFlagCallsTest : public KernelTest {
public:
    // The block holds attributes, option and initial bits in that order, whereas option comes last
    // in the parameters because most tests leave it at 0. The answer is the new flag's id, or the
    // error code of the call.
    int32_t createFlag(uint32_t attributes, uint32_t initialBits, uint32_t option = 0) {
        guest.write32(kBlock + 0, attributes);
        guest.write32(kBlock + 4, option);
        guest.write32(kBlock + 8, initialBits);
        return call(&ps2_syscalls::CreateEventFlag, kBlock);
    }
};

TEST_F(EventFlagCallsTest, CreateEventFlagReadsTheBlock) {
    // Address 0 and a misaligned block are both refused with -1.
    begin();
    EXPECT_EQ(call(&ps2_syscalls::CreateEventFlag, 0), -1);
    EXPECT_EQ(call(&ps2_syscalls::CreateEventFlag, kBlock + 1), -1);
    const int32_t id = createFlag(0x2, 0x30, 0x9);
    const EeEventFlag* flag = scheduler().findEventFlag(id);
    ASSERT_NE(flag, nullptr);
    EXPECT_EQ(flag->attributes, 0x2u);
    EXPECT_EQ(flag->option, 0x9u);
    EXPECT_EQ(flag->initialBits, 0x30u);
    EXPECT_EQ(flag->currentBits, 0x30u);
}

TEST_F(EventFlagCallsTest, WaitArgumentsAreCheckedInOrder) {
    begin();
    // Bit 0x1 is already set, so the row that passes all checks is satisfied at once and
    // WaitEventFlag returns instead of parking the caller.
    const int32_t flag = createFlag(0, 0x1);
    struct Case {
        const char* name;
        uint32_t id, bits, mode, result;
        int32_t answer;
    };
    // clang-format off
    const Case cases[] = {
        {"mode bit outside 0x31", 99,  0, 0x02, 0,          -405},
        {"bits 0",                99,  0, 0x01, 0,          -423},
        {"unknown flag",          99,  1, 0x01, 0,          -409},
        {"word misaligned",       static_cast<uint32_t>(flag), 1, 0x01, 0x01FFFFFE, -1},
        {"word past 32 MB",       static_cast<uint32_t>(flag), 1, 0x01, 0x02000000, -1},
        {"word at the end",       static_cast<uint32_t>(flag), 1, 0x01, 0x01FFFFFC, 0},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(call(&ps2_syscalls::WaitEventFlag, c.id, c.bits, c.mode, c.result), c.answer);
        EXPECT_EQ(call(&ps2_syscalls::PollEventFlag, c.id, c.bits, c.mode, c.result), c.answer);
    }
    EXPECT_EQ(guest.read32(0x01FFFFFC), 0x1u);
}

// Attribute 0 allows one waiter and 0x2 allows several. A refusal comes back as -422, even for a
// poll, which would never queue. A wait that is accepted but unmet leaves through the
// EeDispatcherTransfer exception, with the caller already listed as second waiter.
TEST_F(EventFlagCallsTest, ASecondWaiterOnASingleWaitFlagIsRefused) {
    for (const uint32_t attributes : {0u, 2u}) {
        SCOPED_TRACE(attributes);
        begin();
        const int32_t flag = createFlag(attributes, 0);
        parkOnEventFlag(readyThread(10), flag, 0x1, 0);
        if (attributes == 0) {
            EXPECT_EQ(call(&ps2_syscalls::WaitEventFlag, flag, 0x1, 0, 0), -422);
            EXPECT_EQ(call(&ps2_syscalls::iPollEventFlag, flag, 0x1, 0, 0), -422);
        } else {
            EXPECT_THROW(call(&ps2_syscalls::WaitEventFlag, flag, 0x1, 0, 0), EeDispatcherTransfer);
            EXPECT_EQ(scheduler().findEventFlag(flag)->waiters.size(), 2u);
        }
    }
}

// Bits 0x4 share nothing with 0x3, so the first poll fails and leaves the word alone. Once 0x1 is
// set, one shared bit is enough under mode 0x11. The result word gets 0x5, the bits before
// clearing, and 0x10 in the mode then removes the pattern: 0x5 without 0x3 leaves 0x4.
TEST_F(EventFlagCallsTest, PollWritesTheResultWordOnlyWhenTheConditionHolds) {
    begin();
    const int32_t flag = createFlag(0, 0x4);
    guest.write32(0x2000, 0xAAAA);
    EXPECT_EQ(call(&ps2_syscalls::PollEventFlag, flag, 0x3, 0x01, 0x2000), -421);
    EXPECT_EQ(guest.read32(0x2000), 0xAAAAu);
    ASSERT_EQ(call(&ps2_syscalls::SetEventFlag, flag, 0x1), 0);
    EXPECT_EQ(call(&ps2_syscalls::PollEventFlag, flag, 0x3, 0x11, 0x2000), 0);
    EXPECT_EQ(guest.read32(0x2000), 0x5u);
    EXPECT_EQ(scheduler().findEventFlag(flag)->currentBits, 0x4u);
    EXPECT_EQ(call(&ps2_syscalls::PollEventFlag, flag, 0x4, 0x00, 0), 0);  // no result word
}

TEST_F(EventFlagCallsTest, ReferEventFlagStatusWrites28BytesEndingInZeros) {
    begin();
    const int32_t flag = createFlag(0x2, 0x30, 0x9);
    // The argument is the mask of bits to keep: 0x30 & 0x10 = 0x10. Setting 0x1 then gives the
    // 0x11 expected as current bits.
    ASSERT_EQ(call(&ps2_syscalls::ClearEventFlag, flag, 0x10), 0);
    ASSERT_EQ(call(&ps2_syscalls::iSetEventFlag, flag, 0x1), 0);
    parkOnEventFlag(readyThread(10), flag, 0x100, 0);
    // Filling 32 bytes leaves a marker word behind the 28 of the status block, so a write that
    // runs too far shows up in word 7.
    guest.writeBytes(0x3000, std::string(32, '\xAA').data(), 32);
    ASSERT_EQ(call(&ps2_syscalls::iReferEventFlagStatus, flag, 0x3000), 0);
    // In order: attributes, option, initial bits, current bits, number of waiters and two zero
    // words.
    const uint32_t expected[] = {0x2, 0x9, 0x30, 0x11, 1, 0, 0, 0xAAAAAAAA};
    for (uint32_t word = 0; word < 8; ++word) EXPECT_EQ(guest.read32(0x3000 + 4 * word), expected[word]) << word;
    EXPECT_EQ(call(&ps2_syscalls::ReferEventFlagStatus, 99, 0x3000), -409);
    // 0x01FFFFE8 + 28 = 0x02000004, so the block's last word would lie outside RDRAM.
    EXPECT_EQ(call(&ps2_syscalls::ReferEventFlagStatus, flag, 0x01FFFFE8), -1);
    // Deleting succeeds although a thread is still parked on the flag. The id is unknown from then
    // on.
    EXPECT_EQ(call(&ps2_syscalls::DeleteEventFlag, flag), 0);
    EXPECT_EQ(call(&ps2_syscalls::DeleteEventFlag, flag), -409);
}

}  // namespace
}  // namespace vektest
