// The record rule of the kernel calls: a fixed-size record is taken only when
// it is aligned and lies whole in RDRAM, an RDRAM mirror or the scratchpad.

#include <gtest/gtest.h>

#include "kernel/guest_records.h"
#include "tests/support/runtime/guest_harness.h"

namespace vektest {
namespace {

using ps2_syscalls::resolveGuestRecord;

enum class Where { Refused, Rdram, Scratchpad };

struct Case {
    uint32_t address;
    Where where;
    uint32_t offset;  // into RDRAM or the scratchpad
};

TEST(GuestRecords, AThreadParameterBlockIsTakenOnlyWhereItFitsWhole) {
    GuestHarness guest;
    // clang-format off
    const Case cases[] = {
        {0x00000000, Where::Rdram,      0},           // 0 is RDRAM address 0 under the rule
        {0x01FFFFDC, Where::Rdram,      0x01FFFFDC},  // ends exactly at 32 MB
        {0x01FFFFE0, Where::Refused,    0},
        {0x01FFFFDE, Where::Refused,    0},           // not 4-aligned
        {0x02000000, Where::Refused,    0},
        {0x21FFFFDC, Where::Rdram,      0x01FFFFDC},
        {0x81FFFFDC, Where::Rdram,      0x01FFFFDC},
        {0xA0001000, Where::Rdram,      0x00001000},
        {0x82000000, Where::Refused,    0},
        {0x40000000, Where::Refused,    0},
        {0xC0000000, Where::Refused,    0},
        {0x70003FDC, Where::Scratchpad, 0x3FDC},
        {0x70003FE0, Where::Refused,    0},
        {0xF0000010, Where::Scratchpad, 0x10},
        {0xF0003FE0, Where::Refused,    0},
        {0x71000000, Where::Refused,    0},
        {0x70004000, Where::Refused,    0},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.address);
        uint8_t* host = resolveGuestRecord(guest.rdram(), c.address, ps2_syscalls::kThreadParamRecord);
        switch (c.where) {
            case Where::Refused: EXPECT_EQ(host, nullptr); break;
            case Where::Rdram: EXPECT_EQ(host, guest.rdram() + c.offset); break;
            case Where::Scratchpad: EXPECT_EQ(host, guest.runtime().memory.getScratchpad() + c.offset); break;
        }
    }
}

TEST(GuestRecords, AlignmentIsTheRecordsOwnAndNoRdramMeansNoRecord) {
    GuestHarness guest;
    EXPECT_NE(resolveGuestRecord(guest.rdram(), 0x2008, ps2_syscalls::kVSyncCounterRecord), nullptr);
    EXPECT_EQ(resolveGuestRecord(guest.rdram(), 0x2004, ps2_syscalls::kVSyncCounterRecord), nullptr);
    EXPECT_NE(resolveGuestRecord(guest.rdram(), 0x01FFFFFC, ps2_syscalls::kEventFlagResultRecord), nullptr);
    EXPECT_EQ(resolveGuestRecord(guest.rdram(), 0x01FFFFFE, ps2_syscalls::kEventFlagResultRecord), nullptr);
    EXPECT_EQ(resolveGuestRecord(nullptr, 0x1000, ps2_syscalls::kEventFlagResultRecord), nullptr);
}

}  // namespace
}  // namespace vektest
