// sysclib on IOP memory: one table of its exports, the appending and
// conversion cases, sprintf with its arguments, and the clamp of every range.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "iop/memory.h"
#include "iop/sysclib.h"
#include "tests/iop/export_call.h"

namespace {

using kovu::iop::detail::IopCpuContext;
using kovu::iop::detail::IopMemory;
using kovu::iop::detail::IopSysclib;
namespace reg = kovu::iop::detail::iop_reg;

constexpr uint32_t kA = 0x1000;  // first operand
constexpr uint32_t kB = 0x2000;  // second operand
constexpr uint32_t kOut = 0x3000;
constexpr uint32_t kStack = vektest::kIopExportSp;  // arguments after the fourth from +16

class Sysclib : public ::testing::Test {
protected:
    // Cleared memory also ends the strings that tests place without a terminator.
    Sysclib() { memory.zeroBlock(0, 0x10000); }
    // Writes just the bytes in the string; a terminator is included only when the caller puts one
    // there.
    void put(uint32_t at, const std::string& bytes) {
        memory.writeBlock(at, bytes.data(), static_cast<uint32_t>(bytes.size()));
    }
    // Each call gets a fresh context whose v0 starts as 0xDEAD, so an export that is not served
    // leaves that value to be seen.
    uint32_t call(uint32_t index, uint32_t a0 = 0, uint32_t a1 = 0, uint32_t a2 = 0, uint32_t a3 = 0) {
        IopCpuContext ctx = vektest::iopExportContext(a0, a1, a2, a3);
        served = sysclib.handle(index, ctx);
        return ctx.gpr[reg::kV0];
    }
    std::string bytes(uint32_t at, uint32_t n) {
        std::string out(n, '\0');
        memory.readBlock(at, out.data(), n);
        return out;
    }

    IopMemory memory;
    IopSysclib sysclib{memory};
    bool served = false;
};

TEST_F(Sysclib, ExportTable) {
    struct Case {
        const char* what;
        uint32_t index;
        std::string a, b;  // placed at kA and kB (with their terminators as written)
        uint32_t a0, a1, a2;
        uint32_t v0;
    };
    // Some rows pin down details. toupper looks at the low byte, so 0x161 counts as 'a'. memchr
    // goes on past a zero byte. strcmp returns the difference of unsigned bytes: 0xE0 - 0x20 is
    // 192. Searching for the terminator finds its address, kA + 5 for "hello".
    const Case cases[] = {
        {"unused", 4, "", "", 0, 0, 0, 0},
        {"export 5 passes a1", 5, "", "", 0, 9, 0, 9},
        {"export 5 with 0", 5, "", "", 0, 0, 0, 1},
        {"toupper", 6, "", "", 0x161, 0, 0, 'A'},
        {"tolower", 7, "", "", 'Q', 0, 0, 'q'},
        {"memchr", 10, std::string("ab\0c", 4), "", kA, 'c', 4, kA + 3},
        {"memchr misses", 10, "abc", "", kA, 'c', 2, 0},
        {"memcmp", 11, "abc", "abd", kA, kB, 3, uint32_t(-1)},
        {"memcmp equal", 15, "abc", "abd", kA, kB, 2, 0},
        {"strchr", 21, "hello", "", kA, 'l', 0, kA + 2},
        {"strchr terminator", 25, "hello", "", kA, 0, 0, kA + 5},
        {"strchr none", 21, "hello", "", kA, 'z', 0, 0},
        {"strcmp abc abd", 22, "abc", "abd", kA, kB, 0, uint32_t(-1)},
        {"strcmp b a", 22, "b", "a", kA, kB, 0, 1},
        {"strcmp unsigned", 22, "\xE0", " ", kA, kB, 0, 192},
        {"strcmp equal", 22, "same", "same", kA, kB, 0, 0},
        {"strcspn", 24, "abcxyz", "zyx", kA, kB, 0, 3},
        {"strrchr", 26, "hello", "", kA, 'l', 0, kA + 3},
        {"strrchr terminator", 32, "hello", "", kA, 0, 0, kA + 5},
        {"strlen", 27, "hello", "", kA, 0, 0, 5},
        {"strncmp", 29, "abcX", "abcY", kA, kB, 3, 0},
        {"strpbrk", 31, "abcxyz", "zy", kA, kB, 0, kA + 4},
        {"strpbrk none", 31, "abc", "z", kA, kB, 0, 0},
        {"strspn", 33, "aabbc", "ab", kA, kB, 0, 4},
        {"strstr", 34, "haystack", "st", kA, kB, 0, kA + 3},
        {"strstr empty", 34, "haystack", "", kA, kB, 0, kA},
        {"strstr none", 34, "haystack", "zz", kA, kB, 0, 0},
    };
    for (const Case& c : cases) {
        // Clears both operands, since the strings are placed without terminators. Otherwise
        // "hello" after "abcxyz" would read as "helloz", and its terminator would be found at kA +
        // 6.
        memory.zeroBlock(kA, 0x2000);
        put(kA, c.a);
        put(kB, c.b);
        EXPECT_EQ(call(c.index, c.a0, c.a1, c.a2), c.v0) << c.what;
        EXPECT_TRUE(served) << c.what;
    }
    for (const uint32_t unserved : {0u, 3u, 39u, 44u}) {
        EXPECT_EQ(call(unserved), 0xDEADu) << unserved;  // v0 as it was
        EXPECT_FALSE(served) << unserved;
    }
}

TEST_F(Sysclib, CopiesFillsAndAppends) {
    put(kA, "01234567");
    // The ranges overlap with the destination higher, so a plain forward byte copy would read
    // bytes it had already overwritten and give "0101010101".
    EXPECT_EQ(call(13, kA + 2, kA, 8), kA + 2);  // memmove upward
    EXPECT_EQ(bytes(kA, 10), "0101234567");
    put(kB, "ab");
    EXPECT_EQ(call(30, kOut, kB, 5), kOut);  // strncpy pads with zeros
    EXPECT_EQ(bytes(kOut, 6), std::string("ab\0\0\0\0", 6));
    put(kOut, std::string("ab\0", 3));
    put(kB, std::string("xyz\0", 4));
    // At most two characters of "xyz" are appended, followed by a terminator, which the strcat
    // below needs to find the end.
    EXPECT_EQ(call(28, kOut, kB, 2), kOut);  // strncat
    EXPECT_EQ(memory.readString(kOut, 16), "abxy");
    call(20, kOut, kB);  // strcat
    EXPECT_EQ(memory.readString(kOut, 16), "abxyxyz");
    call(23, kOut + 0x100, kB);  // strcpy
    EXPECT_EQ(memory.readString(kOut + 0x100, 16), "xyz");
    call(12, kOut + 0x200, kB, 3);  // memcpy
    EXPECT_EQ(bytes(kOut + 0x200, 3), "xyz");
    EXPECT_EQ(call(16, kB, kOut + 0x300, 2), 0u);  // source first
    EXPECT_EQ(bytes(kOut + 0x300, 2), "xy");
    // The fill value is cut to its low byte: 0x141 becomes 0x41, 'A'.
    EXPECT_EQ(call(14, kOut, 0x141, 3), kOut);  // memset
    EXPECT_EQ(bytes(kOut, 3), "AAA");
    EXPECT_EQ(call(17, kOut, 2), 0u);  // zero
    EXPECT_EQ(bytes(kOut, 3), std::string("\0\0A", 3));
    memory.zeroBlock(kOut, 16);
    memory.write32(kB, 0x11223344);
    memory.write32(kB + 4, 0x55667788);
    // The length is in bytes and rounds down to whole words: 7 copies 4 bytes, and the second word
    // stays 0.
    call(40, kOut, kB, 7);  // word copy: one word
    EXPECT_EQ(memory.read32(kOut), 0x11223344u);
    EXPECT_EQ(memory.read32(kOut + 4), 0u);
    call(41, kOut, 0xCAFEF00D, 8);  // word fill
    EXPECT_EQ(memory.read32(kOut + 4), 0xCAFEF00Du);
}

TEST_F(Sysclib, NumberConversionsSaturateAndReportTheirEnd) {
    struct Case {
        const char* text;
        // taken is how many characters the conversion consumes; the export stores kA + taken
        // through its second argument.
        uint32_t index, base, value, taken;
    };
    // Digits past saturation are still consumed, so "-99999999999" ends after all 12 characters.
    // Base 0 reads the 0x prefix as hexadecimal. Export 38 is unsigned and wraps "-1" to
    // 0xFFFFFFFF. Without a valid number, or with base 99, the value is 0 and the end is the start
    // of the text.
    const Case cases[] = {
        {"123abc", 36, 10, 123, 3},          {"  -42", 36, 10, uint32_t(-42), 5},
        {"FFFFFFFFFF", 36, 16, 0x7FFFFFFF, 10}, {"-99999999999", 36, 10, 0x80000000, 12},
        {"0x1F", 36, 0, 31, 4},             {"-1", 38, 10, 0xFFFFFFFF, 2},
        {"123456789012", 38, 10, 0xFFFFFFFF, 12}, {"x", 38, 10, 0, 0},
        {"+-1", 38, 10, 0, 0},              {"12", 36, 99, 0, 0},
    };
    for (const Case& c : cases) {
        // Memory is not cleared between cases, so the terminator is needed: "-1" written over
        // "0x1F" would otherwise read as "-11F".
        put(kA, std::string(c.text) + '\0');
        EXPECT_EQ(call(c.index, kA, kOut, c.base), c.value) << c.text;
        EXPECT_EQ(memory.read32(kOut), kA + c.taken) << c.text;
    }
}

TEST_F(Sysclib, SprintfFormatsArgumentsFromRegistersAndTheStack) {
    put(kB, std::string("%d:%s:%x:%c:%5.1f|\0", 19));
    put(kA, std::string("str\0", 4));
    // 2.25 is exact in binary and lies halfway between 2.2 and 2.3; the tie goes to the even
    // digit, and width 5 pads it to "  2.2".
    double value = 2.25;
    uint64_t bits;
    std::memcpy(&bits, &value, 8);
    memory.write32(kStack + 24, uint32_t(bits));         // slots 6 and 7: the even pair
    memory.write32(kStack + 28, uint32_t(bits >> 32));
    // sprintf(out, format, -7, "str", 0xbeef, 'Q', 2.25)
    IopCpuContext ctx = vektest::iopExportContext(kOut, kB, uint32_t(-7), kA);
    // Slots 4 and 5 of the argument list; slots 0 to 3 are the registers.
    memory.write32(kStack + 16, 0xbeef);
    memory.write32(kStack + 20, 'Q');
    ASSERT_TRUE(sysclib.handle(19, ctx));
    EXPECT_EQ(memory.readString(kOut, 64), "-7:str:beef:Q:  2.2|");
    // The result counts the characters without the terminator.
    EXPECT_EQ(ctx.gpr[reg::kV0], 20u);
    // Export 42 copies its format as it stands.
    put(kB, std::string("%d%%\0", 5));
    EXPECT_EQ(call(42, kOut, kB), 4u);
    EXPECT_EQ(memory.readString(kOut, 64), "%d%%");
}

TEST_F(Sysclib, RangesAreClampedToIopMemory) {
    const uint32_t nearEnd = IopMemory::kRamSize - 4;
    EXPECT_EQ(IopSysclib::clampRange(nearEnd, 0xFFFFFFFF), 4u);
    EXPECT_EQ(IopSysclib::clampRange(0x80000000 + nearEnd, 100), 4u);  // a kseg0 address
    // The scratchpad has its own end, 0x400 bytes from its base, so 0x10 bytes remain from 0x3F0.
    EXPECT_EQ(IopSysclib::clampRange(IopMemory::kScratchpadBase + 0x3F0, 0x1000), 0x10u);
    // An address in neither RAM nor the scratchpad still gets a finite length, the size of RAM, so
    // a loop over it ends.
    EXPECT_EQ(IopSysclib::clampRange(0x1F801000, 0xFFFFFFFF), IopMemory::kRamSize);
    EXPECT_EQ(call(14, nearEnd, 0x5A, 0xFFFFFFFF), nearEnd);  // memset stops at the end of RAM
    EXPECT_EQ(memory.read32(nearEnd), 0x5A5A5A5Au);
    EXPECT_EQ(call(13, 0x1000, 0x1004, 0xFFFFFFFF), 0x1000u);  // memmove of a huge length ends
    // The four bytes left in RAM hold 0x5A from the memset above, so the search for 0x77 stops at
    // the end and answers 0.
    EXPECT_EQ(call(10, nearEnd, 0x77, 0xFFFFFFFF), 0u);
}

}  // namespace
