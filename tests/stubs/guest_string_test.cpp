#include "stubs/guest_string.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/stubs/stub_test_support.h"

namespace {

using vektest::ScratchpadWithdrawn;
using vektest::StubTest;

class GuestStringTest : public StubTest {
protected:
    // Fills [address, address + size) with a pattern that never holds a zero.
    void pattern(uint32_t address, size_t size, char first = 'A') {
        for (size_t i = 0; i < size; ++i) host(address + static_cast<uint32_t>(i))[0] = static_cast<char>(first + i % 26);
    }
};

TEST_F(GuestStringTest, MemcpyAndMemsetContinueWhereTheNextAddressDecodes) {
    // memcpy of 0x100 bytes from 0x01FFFF80: the last 0x80 bytes of RDRAM, then the first 0x80.
    pattern(0x01FFFF80, 0x80, 'a');
    pattern(0x00000000, 0x80, 'A');
    call(ps2_stubs::memcpy, 0x00100000, 0x01FFFF80, 0x100);
    EXPECT_EQ(get(0x00100000, 0x80), get(0x01FFFF80, 0x80));
    EXPECT_EQ(get(0x00100080, 0x80), get(0x00000000, 0x80));
    EXPECT_EQ(v0u(), 0x00100000u);

    // memset of 0x40 bytes at 0x70003FE0: the last 0x20 of the scratchpad, then RDRAM 0.
    call(ps2_stubs::memset, 0x70003FE0, 0x1A5, 0x40);
    EXPECT_EQ(get(0x70003FE0, 0x20), std::string(0x20, '\xA5'));
    EXPECT_EQ(get(0x00000000, 0x20), std::string(0x20, '\xA5'));
    EXPECT_EQ(get(0x00000020, 1), "G");

    call(ps2_stubs::memclr, 0x81FFFFF0, 0x20);
    EXPECT_EQ(get(0x01FFFFF0, 0x10), std::string(0x10, '\0'));
    EXPECT_EQ(get(0x00000000, 0x10), std::string(0x10, '\0'));
    EXPECT_EQ(get(0x00000010, 1), "\xA5");
}

// memcpy copies a range lying whole in one region with one host copy; these
// are the ranges at the edges of that case, each with the bytes the
// piece-by-piece walk gives.
TEST_F(GuestStringTest, MemcpyOfAWholeRangeCopiesWhatThePieceWalkWould) {
    struct Case {
        const char* what;
        uint32_t dst, src, count;
        uint32_t readAt;     // where the copied bytes are read back
        const char* expect;  // source pattern "0123456789abcdef" at 0x100000 and 0x70000000
    };
    const Case cases[] = {
        {"overlap, destination above", 0x80100001, 0x100000, 8, 0x100000, "001234567"},
        {"overlap, destination below", 0xA0100000, 0x100001, 8, 0x100000, "12345678"},
        {"scratchpad to a KSEG1 mirror", 0xA0200000, 0x70000004, 4, 0x200000, "4567"},
        {"folded destination starts at RDRAM 0", 0x40000010, 0x100000, 4, 0x0, "0123"},
        {"ends on the last byte of RDRAM", 0x01FFFFFC, 0x100000, 4, 0x01FFFFFC, "0123"},
        {"ends on the last byte of the scratchpad", 0x70003FFE, 0x10000E, 2, 0x70003FFE, "ef"},
        {"zero bytes", 0x100000, 0x200000, 0, 0x100000, "0123"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        put(0x100000, "0123456789abcdef", 16);
        put(0x70000000, "0123456789abcdef", 16);
        call(ps2_stubs::memcpy, c.dst, c.src, c.count);
        EXPECT_EQ(get(c.readAt, std::strlen(c.expect)), c.expect);
        EXPECT_EQ(v0u(), c.dst);
    }

    // Without scratchpad memory nothing is copied from or to it.
    ScratchpadWithdrawn withdrawn;
    put(0x300000, "xyz", 3);
    call(ps2_stubs::memcpy, 0x300000, 0x70000000, 3);
    EXPECT_EQ(get(0x300000, 3), "xyz");
    EXPECT_EQ(v0u(), 0x300000u);
}

TEST_F(GuestStringTest, MemoryFunctionsReturnTheWholeDestinationRegister) {
    ctx().gpr[kRegA0].u64[1] = 0x1122334455667788ull;
    ctx().gpr[kRegA0].u64[0] = 0xFFFFFFFF80100000ull;
    ctx().gpr[kRegA1].u64[0] = 0x200000;
    ctx().gpr[kRegA2].u64[0] = 0;
    ps2_stubs::memcpy(rdram(), &ctx(), &guest.runtime());
    EXPECT_EQ(ctx().gpr[kRegV0].u64[0], 0xFFFFFFFF80100000ull);
    EXPECT_EQ(ctx().gpr[kRegV0].u64[1], 0x1122334455667788ull);
}

TEST_F(GuestStringTest, SizeClampPrintsSixteenLinesPerFunction) {
    testing::internal::CaptureStderr();
    call(ps2_stubs::memset, 0x0, 0x11, 0x3000000);
    const std::string first = testing::internal::GetCapturedStderr();
    EXPECT_EQ(first, "[memset] size clamp from 0x3000000 to 0x2000000\n");
    EXPECT_EQ(get(0x01FFFFFF, 1), "\x11");

    testing::internal::CaptureStderr();
    for (int i = 0; i < 15; ++i) ps2_stubs::guestMemOpLimit(0x3000000, "memset");
    testing::internal::GetCapturedStderr();
    testing::internal::CaptureStderr();
    call(ps2_stubs::memset, 0x0, 0x22, 0x3000000);  // the 17th clamp of memset: silent
    call(ps2_stubs::memcpy, 0x0, 0x0, 0x2000001);   // memcpy has lines of its own
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[memcpy] size clamp from 0x2000001 to 0x2000000\n");
    EXPECT_EQ(get(0x01FFFFFF, 1), "\x22");
}

TEST_F(GuestStringTest, MemmoveShiftsOverlappingBytesWithoutSmearing) {
    put(0x100000, "0123456789abcdef", 16);
    call(ps2_stubs::memmove, 0x100001, 0x100000, 16);
    EXPECT_EQ(get(0x100000, 17), "00123456789abcdef");
    call(ps2_stubs::memmove, 0x100000, 0x100001, 16);
    EXPECT_EQ(get(0x100000, 16), "0123456789abcdef");
}

TEST_F(GuestStringTest, MemcmpAndMemchrCompareBytewise) {
    put(0x1000, "\x61\x62", 2);
    put(0x2000, "\x61\x63", 2);
    call(ps2_stubs::memcmp, 0x1000, 0x2000, 2);
    EXPECT_EQ(v0(), -1);
    put(0x3000, "\x01", 1);
    put(0x3001, "\xFF", 1);
    call(ps2_stubs::memcmp, 0x3000, 0x3001, 1);
    EXPECT_EQ(v0(), -254);
    call(ps2_stubs::memcmp, 0x1000, 0x1000, 0);
    EXPECT_EQ(v0(), 0);

    putString(0x200000, "abc");
    call(ps2_stubs::memchr, 0xA0200000, 'c', 3);
    EXPECT_EQ(v0u(), 0xFFFFFFFFA0200002ull);
    call(ps2_stubs::memchr, 0xA0200000, 'c', 2);
    EXPECT_EQ(v0(), 0);
    call(ps2_stubs::memchr, 0xA0200000, 'a', 0);
    EXPECT_EQ(v0(), 0);

    ScratchpadWithdrawn withdrawn;
    call(ps2_stubs::memcmp, 0x1000, 0x70000000, 2);
    EXPECT_EQ(v0(), 1);
    call(ps2_stubs::memcmp, 0x70000000, 0x1000, 2);
    EXPECT_EQ(v0(), -1);
    call(ps2_stubs::memcmp, 0x70000000, 0x70000000, 2);
    EXPECT_EQ(v0(), 0);
}

// Folded addresses (above 0x1FFFFFFF with bit 30 set, outside the
// scratchpad) all decode to RDRAM 0: the handlers take them a whole run at a
// time, with the same answers a byte-by-byte walk gives.
TEST_F(GuestStringTest, FoldedAddressesAreWalkedAsWholeRuns) {
    put(0x0, "\x55", 1);
    // A miss over almost the whole address space ends at the 32 MB bound.
    testing::internal::CaptureStderr();
    call(ps2_stubs::memchr, 0, 0xA5, 0xEF493232);
    EXPECT_EQ(v0(), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[memchr] size clamp from 0xef493232 to 0x2000000\n");
    put(0x1FFFFF0, "\xA5", 1);
    call(ps2_stubs::memchr, 0, 0xA5, 0x2000000);
    EXPECT_EQ(v0(), 0x1FFFFF0);
    call(ps2_stubs::memchr, 0x40000000, 0x55, 0x1000000);
    EXPECT_EQ(v0u(), 0x40000000u);
    call(ps2_stubs::memchr, 0x40000000, 0x66, 0x1000000);
    EXPECT_EQ(v0(), 0);
    // From the scratchpad's end into the folded addresses after it.
    pattern(0x70003FF0, 0x10, 'a');
    call(ps2_stubs::memchr, 0x70003FF0, 0x55, 0x20);
    EXPECT_EQ(v0u(), 0x70004000u);

    // memcmp: 16 scratchpad bytes, then 48 that read RDRAM 0.
    put(0x100000, get(0x70003FF0, 0x10).data(), 0x10);
    std::memset(host(0x100010), 0x55, 0x30);
    call(ps2_stubs::memcmp, 0x70003FF0, 0x100000, 0x40);
    EXPECT_EQ(v0(), 0);
    put(0x10003F, "\x57", 1);
    call(ps2_stubs::memcmp, 0x70003FF0, 0x100000, 0x40);
    EXPECT_EQ(v0(), 0x55 - 0x57);
    call(ps2_stubs::memcmp, 0x40000000, 0xC0000000, 0x1000000);
    EXPECT_EQ(v0(), 0);

    // memmove: a folded source repeats its byte; a folded destination keeps
    // the last byte written to it.
    call(ps2_stubs::memmove, 0x200000, 0x70003FF8, 0x10);
    EXPECT_EQ(get(0x200000, 0x10), get(0x70003FF8, 8) + std::string(8, '\x55'));
    put(0x300000, "wxyz", 4);
    call(ps2_stubs::memmove, 0x40000000, 0x300000, 4);
    EXPECT_EQ(get(0x0, 1), "z");
}

TEST_F(GuestStringTest, StringHandlersOnPlainStrings) {
    putString(0x1000, "hello");
    ctx().gpr[kRegA0].u64[1] = 0xDEAD;
    ctx().gpr[kRegA0].u64[0] = 0x80100000;
    ctx().gpr[kRegA1].u64[0] = 0x1000;
    ps2_stubs::strcpy(rdram(), &ctx(), &guest.runtime());
    EXPECT_EQ(get(0x100000, 6), std::string("hello\0", 6));
    EXPECT_EQ(ctx().gpr[kRegV0].u64[0], 0x80100000u);
    EXPECT_EQ(ctx().gpr[kRegV0].u64[1], 0xDEADu);

    call(ps2_stubs::strcat, 0x100000, 0x1000);
    EXPECT_EQ(get(0x100000, 11), std::string("hellohello\0", 11));
    call(ps2_stubs::strncat, 0x100000, 0x1000, 2);
    EXPECT_EQ(get(0x100000, 13), std::string("hellohellohe\0", 13));
    call(ps2_stubs::strlen, 0x100000);
    EXPECT_EQ(v0(), 12);

    pattern(0x3000, 8);
    call(ps2_stubs::strncpy, 0x3000, 0x1000, 8);
    EXPECT_EQ(get(0x3000, 8), std::string("hello\0\0\0", 8));
    pattern(0x3000, 8);
    call(ps2_stubs::strncpy, 0x3000, 0x1000, 3);
    EXPECT_EQ(get(0x3000, 4), "helD");

    putString(0x2000, "help");
    call(ps2_stubs::strcmp, 0x1000, 0x2000);
    EXPECT_EQ(v0() < 0, std::strcmp("hello", "help") < 0);
    EXPECT_NE(v0(), 0);
    call(ps2_stubs::strncmp, 0x1000, 0x2000, 3);
    EXPECT_EQ(v0(), 0);
    call(ps2_stubs::strcmp, 0x1000, 0x80001000);
    EXPECT_EQ(v0(), 0);

    putString(0x200000, "abcabc");
    call(ps2_stubs::strchr, 0xA0200000, 'c');
    EXPECT_EQ(v0(), 0x200002);
    call(ps2_stubs::strrchr, 0xA0200000, 'c');
    EXPECT_EQ(v0(), 0x200005);
    call(ps2_stubs::strchr, 0x200000, 0);
    EXPECT_EQ(v0(), 0x200006);
    call(ps2_stubs::strchr, 0x200000, 'z');
    EXPECT_EQ(v0(), 0);
    putString(0x2100, "ca");
    call(ps2_stubs::strstr, 0x80200000, 0x2100);
    EXPECT_EQ(v0(), 0x200002);
    putString(0x2100, "cb");
    call(ps2_stubs::strstr, 0x80200000, 0x2100);
    EXPECT_EQ(v0(), 0);

    putString(0x70000010, "abc");
    call(ps2_stubs::strchr, 0x70000010, 'c');
    EXPECT_EQ(v0(), 0x70000012);
    call(ps2_stubs::strrchr, 0xF0000010, 'a');
    EXPECT_EQ(v0(), 0x70000010);
}

TEST_F(GuestStringTest, StrcasecmpFoldsAsciiAndComparesLengths) {
    putString(0x1000, "ABC");
    putString(0x2000, "abd");
    call(ps2_stubs::strcasecmp, 0x1000, 0x2000);
    EXPECT_EQ(v0(), -1);
    putString(0x1000, "abc");
    putString(0x2000, "ABCDE");
    call(ps2_stubs::strcasecmp, 0x1000, 0x2000);
    EXPECT_EQ(v0(), -2);
    call(ps2_stubs::strcasecmp, 0, 0x2000);  // address 0 reads as an empty string
    EXPECT_EQ(v0(), -5);
}

// Strings without a terminator before the end of their region: the handlers
// stop at the region's end (ASan reports any host access past it).
TEST_F(GuestStringTest, UnterminatedStringsStopAtTheRegionEnd) {
    const uint32_t rdramTail = 0x01FFFFFC;   // 4 bytes before the end of RDRAM
    const uint32_t scratchTail = 0x70003FFD;  // 3 bytes before the end of the scratchpad
    pattern(rdramTail, 4);
    pattern(scratchTail, 3);
    putString(0x00000000, "zz");  // what the next address decodes to

    const struct {
        uint32_t address;
        int64_t length;
    } lengths[] = {{rdramTail, 4}, {0x81FFFFFC, 4}, {scratchTail, 3}, {0xF0003FFD, 3}};
    for (const auto& c : lengths) {
        call(ps2_stubs::strlen, c.address);
        EXPECT_EQ(v0(), c.length) << std::hex << c.address;
    }

    call(ps2_stubs::strchr, rdramTail, 0);
    EXPECT_EQ(v0(), 0);
    call(ps2_stubs::strrchr, scratchTail, 'C');
    EXPECT_EQ(v0(), 0x70003FFF);
    call(ps2_stubs::strcmp, rdramTail, rdramTail);
    EXPECT_EQ(v0(), 0);
    call(ps2_stubs::strncmp, rdramTail, scratchTail, 100);
    EXPECT_EQ(v0(), 'D');
    putString(0x4000, "ABCDx");
    call(ps2_stubs::strcmp, 0x4000, rdramTail);
    EXPECT_EQ(v0(), 'x');  // the region end reads as a terminator
    putString(0x4000, "CD");
    call(ps2_stubs::strstr, rdramTail, 0x4000);
    EXPECT_EQ(v0(), 0x01FFFFFE);

    // A source cut by its region end copies what lies inside and terminates.
    call(ps2_stubs::strcpy, 0x5000, rdramTail);
    EXPECT_EQ(get(0x5000, 5), std::string("ABCD\0", 5));
    // A destination near its region's end: truncated, the last byte the terminator.
    putString(0x6000, "0123456789");
    call(ps2_stubs::strcpy, 0x70003FFC, 0x6000);
    EXPECT_EQ(get(0x70003FFC, 4), std::string("012\0", 4));
    call(ps2_stubs::strncpy, 0x01FFFFFE, 0x6000, 100);
    EXPECT_EQ(get(0x01FFFFFE, 2), "01");
    EXPECT_EQ(get(0x00000000, 2), "zz");
    putString(0x01FFFFF0, "abc");
    call(ps2_stubs::strcat, 0x01FFFFF0, 0x6000);
    EXPECT_EQ(get(0x01FFFFF0, 14), std::string("abc0123456789\0", 14));
    call(ps2_stubs::strncat, 0x01FFFFF0, 0x6000, 100);  // two bytes of room left
    EXPECT_EQ(get(0x01FFFFF0, 16), std::string("abc012345678901\0", 16));
    call(ps2_stubs::strcat, 0x01FFFFF0, 0x6000);  // full: nothing appended
    EXPECT_EQ(get(0x01FFFFF0, 16), std::string("abc012345678901\0", 16));
    pattern(0x01FFFFF0, 16);
    call(ps2_stubs::strcat, 0x01FFFFF0, 0x6000);  // no terminator to append at
    EXPECT_EQ(get(0x00000000, 2), "zz");
}

TEST_F(GuestStringTest, UnbackedPointersPrintTheirErrorLine) {
    putString(0x100000, "src");
    ScratchpadWithdrawn withdrawn;
    const struct {
        GuestFunction handler;
        uint32_t a0, a1;
        const char* line;
        int64_t result;  // -2: a0 copied whole
    } cases[] = {
        {ps2_stubs::strcpy, 0x70000000, 0x100000,
         "strcpy error: Invalid address provided. Dest: 0x70000000 (host ptr valid: 0), Src: 0x100000 (host ptr valid: 1)\n",
         -2},
        {ps2_stubs::strncpy, 0x100000, 0xF0000010,
         "strncpy error: Invalid address provided. Dest: 0x100000 (host ptr valid: 1), Src: 0xf0000010 (host ptr valid: 0)\n",
         -2},
        {ps2_stubs::strcat, 0x70000000, 0x70000000,
         "strcat error: Invalid address provided. Dest: 0x70000000 (host ptr valid: 0), Src: 0x70000000 (host ptr valid: 0)\n",
         -2},
        {ps2_stubs::strncat, 0x70000000, 0x100000,
         "strncat error: Invalid address provided. Dest: 0x70000000 (host ptr valid: 0), Src: 0x100000 (host ptr valid: 1)\n",
         -2},
        {ps2_stubs::strcmp, 0x70000000, 0x100000,
         "strcmp error: Invalid address provided. Str1: 0x70000000 (host ptr valid: 0), Str2: 0x100000 (host ptr valid: 1)\n",
         1},
        {ps2_stubs::strncmp, 0x100000, 0x70000000,
         "strncmp error: Invalid address provided. Str1: 0x100000 (host ptr valid: 1), Str2: 0x70000000 (host ptr valid: 0)\n",
         -1},
        {ps2_stubs::strstr, 0x100000, 0x70000000,
         "strstr error: Invalid address provided. Haystack: 0x100000 (host ptr valid: 1), Needle: 0x70000000 (host ptr valid: 0)\n",
         0},
        {ps2_stubs::strlen, 0x70000000, 0, "strlen error: Invalid address provided: 0x70000000\n", 0},
        {ps2_stubs::strchr, 0x70000000, 'a', "strchr error: Invalid address provided: 0x70000000\n", 0},
        {ps2_stubs::strrchr, 0xF0000004, 'a', "strrchr error: Invalid address provided: 0xf0000004\n", 0},
    };
    for (const auto& c : cases) {
        ctx().setV0(0x5555);
        testing::internal::CaptureStderr();
        call(c.handler, c.a0, c.a1, 4);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line);
        EXPECT_EQ(v0(), c.result == -2 ? static_cast<int64_t>(c.a0) : c.result) << c.line;
    }
}

}  // namespace
