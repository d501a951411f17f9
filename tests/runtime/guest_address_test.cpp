/*
 * Checks how guest addresses become host memory: the folding rule itself, then the string, word
 * and byte helpers that apply it at the ends of RDRAM and the scratchpad. Data is planted through
 * the fixture and read back through ps2_stubs. Several tests then withdraw the scratchpad's host
 * pointer and expect the same bytes by the slower route through the runtime.
 */
#include "runtime/guest_address.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/stubs/stub_test_support.h"

namespace {

using vektest::ScratchpadWithdrawn;
using vektest::StubTest;

class GuestAddressTest : public StubTest {};

TEST_F(GuestAddressTest, AddressRuleFoldsSegmentsAndFindsTheScratchpad) {
    uint8_t* rd = rdram();
    uint8_t* sp = guest.runtime().memory.getScratchpad();
    const struct {
        uint32_t address;
        uint8_t* expected;
    } cases[] = {
        {0x00100000, rd + 0x100000}, {0x20100000, rd + 0x100000}, {0x30100000, rd + 0x100000},
        {0x80100000, rd + 0x100000}, {0xA0100000, rd + 0x100000}, {0x40000000, rd},
        {0xC0001234, rd},            {0x70004000, rd},            {0x70003FFC, sp + 0x3FFC},
        {0xF0001000, sp + 0x1000},
    };
    // 0x20100000 and 0xA0100000 keep their offset 0x100000, but 0xC0001234 lands on RDRAM byte 0,
    // not 0x1234: an address in none of the known segments loses its offset. 0xF0001000 acts as
    // 0x70001000.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.address);
        EXPECT_EQ(ps2_stubs::guestAddressToHost(rd, c.address), c.expected);
    }
    // Room is the distance to the end of the region: 0x2000000 - 0x1FFFF80 = 0x80, and 0x4000 -
    // 0x3FE0 = 0x20 in the scratchpad. 0x40000000 folds to 0 and so has all of RDRAM ahead.
    EXPECT_EQ(ps2_stubs::guestAddressRoom(0x01FFFF80), 0x80u);
    EXPECT_EQ(ps2_stubs::guestAddressRoom(0x70003FE0), 0x20u);
    EXPECT_EQ(ps2_stubs::guestAddressRoom(0x40000000), 0x2000000u);

    ScratchpadWithdrawn withdrawn;
    EXPECT_EQ(ps2_stubs::guestAddressToHost(rd, 0x70000000), nullptr);
    EXPECT_EQ(ps2_stubs::guestAddressToHost(nullptr, 0x100), nullptr);
}

TEST_F(GuestAddressTest, ClampPrintsSixteenLinesPerName) {
    // A size equal to the limit is no clamp. If it counted as one, it would use up one of the
    // sixteen lines and the capture below would hold fifteen.
    EXPECT_EQ(ps2_stubs::guestMemOpLimit(0x2000000, "clamp-test"), 0x2000000u);
    testing::internal::CaptureStderr();
    for (int i = 0; i < 20; ++i) EXPECT_EQ(ps2_stubs::guestMemOpLimit(0x3000000, "clamp-test"), 0x2000000u);
    // A second name still prints after the first has used up its lines, so the count is kept per
    // name.
    ps2_stubs::guestMemOpLimit(0xFFFFFFFF, "clamp-test-other");
    const std::string err = testing::internal::GetCapturedStderr();

    std::string expected;
    for (int i = 0; i < 16; ++i) expected += "[clamp-test] size clamp from 0x3000000 to 0x2000000\n";
    expected += "[clamp-test-other] size clamp from 0xffffffff to 0x2000000\n";
    EXPECT_EQ(err, expected);
}

TEST_F(GuestAddressTest, ReadGuestStringFollowsEachByteAcrossRegionEnds) {
    // A string running off the end of RDRAM goes on at RDRAM address 0.
    put(0x01FFFFFE, "ab", 2);
    putString(0x00000000, "cd");
    EXPECT_EQ(ps2_stubs::readGuestString(rdram(), &guest.runtime(), 0x81FFFFFE, 64), "abcd");
    // Off the end of the scratchpad: 0x70004000 and on fold to RDRAM 0.
    put(0x70003FFF, "s", 1);
    // 0x70004000 and 0x70004001 both fold to RDRAM byte 0, not to successive bytes, so 'c' repeats
    // until the limit of 3 stops the read.
    EXPECT_EQ(ps2_stubs::readGuestString(rdram(), &guest.runtime(), 0x70003FFF, 3), "scc");

    putString(0x1000, "hello");
    EXPECT_EQ(ps2_stubs::readGuestString(rdram(), &guest.runtime(), 0x1000, 3), "hel");
    // RDRAM 0 holds "cd" at this point, yet the result is empty: address 0 is taken as a null
    // string pointer.
    EXPECT_EQ(ps2_stubs::readGuestString(rdram(), &guest.runtime(), 0, 64), "");
    // The last address is 0xFFFFFFFF: two bytes, both folded to RDRAM 0.
    EXPECT_EQ(ps2_stubs::readGuestString(rdram(), &guest.runtime(), 0xFFFFFFFE, 64), "cc");
}

TEST_F(GuestAddressTest, ReadGuestStringUsesTheSlowPathWithoutHostMemory) {
    putString(0x70000000, "pad");
    ScratchpadWithdrawn withdrawn;
    EXPECT_EQ(ps2_stubs::readGuestString(rdram(), &guest.runtime(), 0x70000000, 64), "pad");
    // With neither RDRAM nor a runtime there is nothing to read from, and the result is an empty
    // string.
    EXPECT_EQ(ps2_stubs::readGuestString(nullptr, nullptr, 0x70000000, 64), "");
}

TEST_F(GuestAddressTest, ReadFormatArgWordAssemblesStraddlingWords) {
    const uint8_t word[] = {0x11, 0x22, 0x33, 0x44, 0x55};
    put(0x2001, word, sizeof(word));
    // The address is unaligned and the lowest byte comes first. The fifth byte, 0x55, must not
    // show up in the word.
    EXPECT_EQ(ps2_stubs::readFormatArgWord(rdram(), &guest.runtime(), 0x2001), 0x44332211u);
    put(0x01FFFFFE, word, 2);
    put(0x00000000, word + 2, 2);
    EXPECT_EQ(ps2_stubs::readFormatArgWord(rdram(), &guest.runtime(), 0x01FFFFFE), 0x44332211u);
    // Past the scratchpad each byte folds to RDRAM 0 (0x33 here).
    put(0x70003FFE, word, 2);
    // Bytes 0x11 and 0x22 come from the scratchpad's last two addresses; the other two both read
    // the 0x33 that the previous case left at RDRAM 0.
    EXPECT_EQ(ps2_stubs::readFormatArgWord(rdram(), &guest.runtime(), 0x70003FFE), 0x33332211u);

    ScratchpadWithdrawn withdrawn;
    EXPECT_EQ(ps2_stubs::readFormatArgWord(rdram(), &guest.runtime(), 0x70003FFE), 0x33332211u);
    EXPECT_EQ(ps2_stubs::readFormatArgWord(nullptr, nullptr, 0x70000000), 0u);
}

TEST_F(GuestAddressTest, WriteGuestBytesCheckedCoversRegionEndsAndFaults) {
    const uint8_t bytes[] = {1, 2, 3, 4};
    // A null source and a zero length both count as success.
    EXPECT_TRUE(ps2_stubs::writeGuestBytesChecked(rdram(), &guest.runtime(), 0x100, nullptr, 4));
    EXPECT_TRUE(ps2_stubs::writeGuestBytesChecked(rdram(), &guest.runtime(), 0x100, bytes, 0));

    EXPECT_TRUE(ps2_stubs::writeGuestBytesChecked(rdram(), &guest.runtime(), 0x01FFFFFE, bytes, 4));
    EXPECT_EQ(get(0x01FFFFFE, 2), std::string("\x01\x02"));
    EXPECT_EQ(get(0x00000000, 2), std::string("\x03\x04"));

    // Past 0xFFFFFFFF fails before anything is written.
    guest.write32(0, 0);
    // This range folds to RDRAM 0, where the last case left 3 and 4. The word is zeroed first so
    // that even a partial write would show.
    EXPECT_FALSE(ps2_stubs::writeGuestBytesChecked(rdram(), &guest.runtime(), 0xFFFFFFFE, bytes, 4));
    EXPECT_EQ(guest.read32(0), 0u);

    // Without scratchpad host memory the bytes go through GuestMemory::write8.
    {
        ScratchpadWithdrawn withdrawn;
        EXPECT_TRUE(ps2_stubs::writeGuestBytesChecked(rdram(), &guest.runtime(), 0x70000010, bytes, 4));
        EXPECT_FALSE(ps2_stubs::writeGuestBytesChecked(nullptr, nullptr, 0x100, bytes, 4));
    }
    EXPECT_EQ(get(0x70000010, 4), std::string("\x01\x02\x03\x04"));
}

TEST_F(GuestAddressTest, HostPointerGoesBackToItsRdramAddress) {
    EXPECT_EQ(ps2_stubs::hostPtrToPs2Addr(rdram(), rdram() + 0x1234), 0x1234u);
    EXPECT_EQ(ps2_stubs::hostPtrToPs2Addr(rdram(), rdram() + 0x1FFFFFF), 0x1FFFFFFu);
    testing::internal::CaptureStderr();
    // 0 is also the address of the first RDRAM byte, so the warning is what tells a failure from a
    // real result.
    EXPECT_EQ(ps2_stubs::hostPtrToPs2Addr(rdram(), guest.runtime().memory.getScratchpad()), 0u);
    const std::string err = testing::internal::GetCapturedStderr();
    // rfind with position 0 tests for a prefix. The pointers in the message differ from run to
    // run, so only the fixed text around them is compared.
    EXPECT_EQ(err.rfind("Warning: hostPtrToPs2Addr failed - host pointer ", 0), 0u) << err;
    EXPECT_NE(err.find(" is outside rdram range ["), std::string::npos) << err;
    EXPECT_EQ(err.back(), '\n');
}

}  // namespace
