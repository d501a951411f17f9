/*
 * Checks how a guest address and a length become a pointer into the host blocks for RDRAM and the
 * scratchpad. Two rules are covered: the handler rule finds a place for each address tried here,
 * while the strict rule answers null for addresses outside the known mirrors, for misaligned ones
 * and for ranges that leave their region. String scanning takes the RDRAM block as an argument but
 * the scratchpad from a process-wide published pointer, so its test has to publish one first.
 */
#include "runtime/guest_range.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using guest_range::Region;

// Explicit host blocks the size of the real regions, so that ASan reports
// any access past their ends.
struct Blocks {
    // The count form of the constructor is spelled out because braces around the size would be
    // read as a list of one element. The bytes start as zero.
    std::vector<uint8_t> rdram = std::vector<uint8_t>(guest_range::kRdramSize);
    std::vector<uint8_t> scratchpad = std::vector<uint8_t>(guest_range::kScratchpadSize);
};

// The room is the number of bytes from the address to the end of its region, so offset plus room
// is 0x2000000 for RDRAM and 0x4000 for the scratchpad.
struct LocateCase {
    uint32_t address;
    Region region;
    uint32_t offset;
    uint32_t room;
};

TEST(GuestRange, HandlerRuleDecodesEveryAddressForm) {
    Blocks blocks;
    // Where bit 30 is clear, the low 25 bits are the RDRAM offset: 0x30100000 gives 0x100000, and
    // 0x12000000 gives 0. With bit 30 set the offset is not masked out of the address: 0xC0001234
    // gives 0, not 0x1234.
    const LocateCase cases[] = {
        {0x00100000, Region::Rdram, 0x100000, 0x1F00000},
        {0x20100000, Region::Rdram, 0x100000, 0x1F00000},
        {0x30100000, Region::Rdram, 0x100000, 0x1F00000},
        {0x80100000, Region::Rdram, 0x100000, 0x1F00000},
        {0xA0100000, Region::Rdram, 0x100000, 0x1F00000},
        {0x01FFFFFF, Region::Rdram, 0x1FFFFFF, 1},
        {0x12000000, Region::Rdram, 0, 0x2000000},
        // Above 0x1FFFFFFF with bit 30 set (the scratchpad apart): RDRAM 0.
        {0x40000000, Region::Rdram, 0, 0x2000000},
        {0x70004000, Region::Rdram, 0, 0x2000000},
        {0xC0001234, Region::Rdram, 0, 0x2000000},
        {0xFFFFFFFF, Region::Rdram, 0, 0x2000000},
        {0x70000000, Region::Scratchpad, 0, 0x4000},
        {0x70003FFC, Region::Scratchpad, 0x3FFC, 4},
        {0xF0001000, Region::Scratchpad, 0x1000, 0x3000},
    };
    for (const LocateCase& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.address);
        const guest_range::Location where =
            guest_range::locateGuestAddress(blocks.rdram.data(), blocks.scratchpad.data(), c.address);
        EXPECT_EQ(where.region, c.region);
        EXPECT_EQ(where.offset, c.offset);
        EXPECT_EQ(where.room, c.room);
        uint8_t* base = c.region == Region::Rdram ? blocks.rdram.data() : blocks.scratchpad.data();
        EXPECT_EQ(where.host, base + c.offset);
    }
}

TEST(GuestRange, RangeMustLieWholeInsideItsRegion) {
    Blocks blocks;
    uint8_t* rd = blocks.rdram.data();
    uint8_t* sp = blocks.scratchpad.data();
    // Offset 0x1FFFF80 plus 0x80 is exactly 0x2000000, the end of RDRAM, so this range still fits
    // and one more byte does not.
    EXPECT_EQ(guest_range::guestRangeToHost(rd, sp, 0x01FFFF80, 0x80), rd + 0x1FFFF80);
    EXPECT_EQ(guest_range::guestRangeToHost(rd, sp, 0x01FFFF80, 0x81), nullptr);
    EXPECT_EQ(guest_range::guestRangeToHost(rd, sp, 0x81FFFF80, 0x81), nullptr);
    EXPECT_EQ(guest_range::guestRangeToHost(rd, sp, 0x70003FE0, 0x20), sp + 0x3FE0);
    EXPECT_EQ(guest_range::guestRangeToHost(rd, sp, 0x70003FE0, 0x21), nullptr);
    // Adding offset and length would wrap around here, 0x100 plus SIZE_MAX being 0xFF, and the
    // range would seem to fit.
    EXPECT_EQ(guest_range::guestRangeToHost(rd, sp, 0x100, SIZE_MAX), nullptr);
    // An empty range still gives the address of its start, not null.
    EXPECT_EQ(guest_range::guestRangeToHost(rd, sp, 0x100, 0), rd + 0x100);
    // No host block: refused whatever the length.
    EXPECT_EQ(guest_range::guestRangeToHost(rd, nullptr, 0x70000000, 0), nullptr);
    EXPECT_EQ(guest_range::guestRangeToHost(nullptr, sp, 0x100, 4), nullptr);
}

TEST(GuestRange, StrictRuleAcceptsOnlyRdramMirrorsAndScratchpad) {
    Blocks blocks;
    uint8_t* rd = blocks.rdram.data();
    uint8_t* sp = blocks.scratchpad.data();
    struct Case {
        uint32_t address;
        size_t length;
        uint32_t alignment;
        uint8_t* expected;
    };
    // The strict rule refuses addresses that the handler rule folds into RDRAM: 0x40000000 is not
    // sent to offset 0, and 0x30100000 becomes 0x10100000, which is no RDRAM offset. The alignment
    // applies to the guest address, so 0x00100002 fails for 4 although its range fits.
    const Case cases[] = {
        {0x00100000, 16, 4, rd + 0x100000},
        {0x01FFFFF0, 16, 16, rd + 0x1FFFFF0},
        {0x01FFFFF4, 16, 4, nullptr},         // runs past the end of RDRAM
        {0x00100002, 16, 4, nullptr},         // misaligned
        {0x20100000, 16, 4, rd + 0x100000},   // mirror
        {0x80100000, 16, 4, rd + 0x100000},   // KSEG0
        {0xA0100000, 16, 4, rd + 0x100000},   // KSEG1
        {0x30100000, 16, 4, nullptr},         // & 0x1FFFFFFF lies above 32 MB
        {0x02000000, 4, 4, nullptr},
        {0x40000000, 4, 4, nullptr},
        {0xC0000000, 4, 4, nullptr},
        {0x70003FF0, 16, 16, sp + 0x3FF0},
        {0xF0003FF0, 16, 16, sp + 0x3FF0},
        {0x70003FF4, 16, 4, nullptr},
        {0x70004000, 4, 4, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.address);
        EXPECT_EQ(guest_range::guestStrictRangeToHost(rd, sp, c.address, c.length, c.alignment), c.expected);
    }
    EXPECT_EQ(guest_range::guestStrictRangeToHost(rd, nullptr, 0x70000000, 4, 4), nullptr);
}

TEST(GuestRange, StringExtentStopsAtTheEndOfItsRegion) {
    Blocks blocks;
    // The published pointer is shared by the whole process, so the old one is kept and put back at
    // the end.
    uint8_t* saved = guest_range::publishedScratchpad();
    guest_range::publishScratchpad(blocks.scratchpad.data());
    // The last four bytes of RDRAM hold no zero, so only the end of the region can stop the scan.
    std::memset(blocks.rdram.data() + 0x1FFFFFC, 'A', 4);
    std::memset(blocks.scratchpad.data() + 0x3FFE, 'B', 2);
    // Four bytes are copied so that the terminating zero goes along with the three letters.
    std::memcpy(blocks.rdram.data() + 0x1000, "abc", 4);

    const guest_range::StringExtent atRdramEnd = guest_range::guestStringExtent(blocks.rdram.data(), 0x81FFFFFC);
    EXPECT_EQ(atRdramEnd.length, 4u);
    EXPECT_FALSE(atRdramEnd.terminated);
    const guest_range::StringExtent atScratchEnd = guest_range::guestStringExtent(blocks.rdram.data(), 0x70003FFE);
    EXPECT_EQ(atScratchEnd.length, 2u);
    EXPECT_FALSE(atScratchEnd.terminated);
    const guest_range::StringExtent plain = guest_range::guestStringExtent(blocks.rdram.data(), 0x1000);
    EXPECT_EQ(plain.length, 3u);
    EXPECT_TRUE(plain.terminated);
    // The limit ends the scan after "ab", before the zero is reached, so the string counts as not
    // terminated.
    const guest_range::StringExtent limited = guest_range::guestStringExtent(blocks.rdram.data(), 0x1000, 2);
    EXPECT_EQ(limited.length, 2u);
    EXPECT_FALSE(limited.terminated);

    guest_range::publishScratchpad(nullptr);
    EXPECT_EQ(guest_range::guestStringExtent(blocks.rdram.data(), 0x70000000).host, nullptr);
    // The checks above are all EXPECT, which do not leave the test on failure, so this line is
    // still reached.
    guest_range::publishScratchpad(saved);
}

}  // namespace
