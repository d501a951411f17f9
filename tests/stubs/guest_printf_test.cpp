/*
 * Checks the guest's printf family, largely by comparing its text with the host's own snprintf.
 * Arguments reach the formatter either in register and stack slots or through a va_list in guest
 * memory, and the fixture lays out the same Arg list for both. Some tests call the formatter
 * directly; others go through the handlers and check guest memory, v0 and the printed messages.
 * Strings must be in guest memory before the formatter runs, because it is given their addresses.
 */
#include "stubs/guest_printf.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tests/stubs/stub_test_support.h"

namespace {

using vektest::StubTest;

// Runs vsnprintf twice: once on a copy of the arguments to get the length, since a va_list cannot
// be read again after use, then into a buffer with one extra byte for the terminator, which the
// resize cuts off.
std::string hostText(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list measure;
    va_copy(measure, args);
    const int length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    std::string text(static_cast<size_t>(length) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, args);
    va_end(args);
    text.resize(static_cast<size_t>(length));
    return text;
}

// One guest argument as the game's code passes it.
struct Arg {
    enum Kind { Word, Wide, Double, String } kind;
    // Raw bits of the argument; a String leaves it 0 and carries its characters in text until they
    // are placed in guest memory.
    uint64_t value = 0;
    std::string text;
};
Arg word(uint32_t v) { return {Arg::Word, v, {}}; }
Arg wide(uint64_t v) { return {Arg::Wide, v, {}}; }
Arg real(double d) {
    uint64_t bits;
    std::memcpy(&bits, &d, sizeof(bits));
    return {Arg::Double, bits, {}};
}
Arg str(const std::string& s) { return {Arg::String, 0, s}; }

// The areas lie 64 KiB apart, so strings placed from kStringArea on must stay below 0x310000 or
// they would run into the va_list.
constexpr uint32_t kStringArea = 0x300000;
constexpr uint32_t kVaListArea = 0x310000;
constexpr uint32_t kFormatArea = 0x320000;

class GuestPrintfTest : public StubTest {
protected:
    uint32_t nextString_ = kStringArea;

    uint32_t placeString(const std::string& text) {
        const uint32_t at = nextString_;
        putString(at, text);
        nextString_ += static_cast<uint32_t>(text.size()) + 16;
        return at;
    }

    // Slot i: a0-a3, t0-t3, then the words at sp + 16 on.
    void setSlot(uint32_t slot, uint32_t value) {
        if (slot < 8) {
            ctx().gpr[kRegA0 + slot].u64[0] = value;
        } else {
            guest.write32(ctx().u32(kRegSp) + 16 + 4 * (slot - 8), value);
        }
    }

    // Lays the arguments out in slots from firstSlot, 64-bit values in even pairs.
    void placeSlots(uint32_t firstSlot, const std::vector<Arg>& args) {
        uint32_t slot = firstSlot;
        for (const Arg& a : args) {
            if (a.kind == Arg::Wide || a.kind == Arg::Double) {
                // Rounds an odd slot up and leaves an even one: 1 becomes 2, and slot 1 stays
                // unset. The low word goes first, so 1.5 puts 0 in slot 2 and 0x3FF80000 in slot
                // 3.
                slot = (slot + 1) & ~1u;
                setSlot(slot++, static_cast<uint32_t>(a.value));
                setSlot(slot++, static_cast<uint32_t>(a.value >> 32));
            } else {
                setSlot(slot++, a.kind == Arg::String ? placeString(a.text) : static_cast<uint32_t>(a.value));
            }
        }
    }

    // Lays the arguments out as a guest va_list at address.
    void placeVaList(uint32_t address, const std::vector<Arg>& args) {
        for (const Arg& a : args) {
            if (a.kind == Arg::Wide || a.kind == Arg::Double) {
                // Here the address decides the padding, not the slot number: a wide value that
                // comes first stays at 0x310000, while the slot layout from slot 1 skips one
                // place.
                address = (address + 7) & ~7u;
                guest.write32(address, static_cast<uint32_t>(a.value));
                guest.write32(address + 4, static_cast<uint32_t>(a.value >> 32));
                address += 8;
            } else {
                guest.write32(address, a.kind == Arg::String ? placeString(a.text) : static_cast<uint32_t>(a.value));
                address += 4;
            }
        }
    }

    // A firstSlot of 1 matches a function whose format is in a0. Passing the largest count to
    // prefix asks for the whole text.
    std::string formatSlots(const std::string& format, const std::vector<Arg>& args, uint32_t firstSlot = 1) {
        placeSlots(firstSlot, args);
        return ps2_stubs::formatGuestString(rdram(), &ctx(), &guest.runtime(), format, firstSlot).prefix(UINT64_MAX);
    }

    // Asks for the length and no text, so widths in the billions can be checked.
    uint64_t formattedLength(const std::string& format, const std::vector<Arg>& args) {
        placeSlots(1, args);
        return ps2_stubs::formatGuestString(rdram(), &ctx(), &guest.runtime(), format, 1).length();
    }
};

// Each conversion against the host library's own snprintf of the same values.
TEST_F(GuestPrintfTest, ConversionsMatchTheHostLibrary) {
    const int64_t big = -1234567890123456789LL;
    // Edge cases in the table: %c keeps the low byte, so 0x142 prints B. An unknown conversion
    // such as %y is copied through and takes no argument, while %n prints nothing but does use up
    // its argument. A conversion cut off by the end of the format is copied as it stands. A
    // negative precision from * counts as none, and a negative width aligns left.
    const struct {
        const char* format;
        std::vector<Arg> args;
        // Given as plain text or with a different host format where the guest's rules differ from
        // the host's: %hhx of 0x1234 prints 1234, so the host side uses %x. For %Lf the guest
        // still passes a 64-bit double, which the host side widens.
        std::string expected;
    } cases[] = {
        {"%d %i", {word(static_cast<uint32_t>(-5)), word(42)}, hostText("%d %i", -5, 42)},
        {"[%+08d|%-6i|% d|%05d]", {word(77), word(static_cast<uint32_t>(-3)), word(9), word(static_cast<uint32_t>(-42))},
         hostText("[%+08d|%-6i|% d|%05d]", 77, -3, 9, -42)},
        {"%u %o %x %X", {word(0xFFFFFFFF), word(8), word(0xBEEF), word(0xBEEF)},
         hostText("%u %o %x %X", 0xFFFFFFFFu, 8u, 0xBEEFu, 0xBEEFu)},
        {"%#x %#o %#X %.0d|", {word(255), word(8), word(0), word(0)}, hostText("%#x %#o %#X %.0d|", 255, 8, 0, 0)},
        {"%lld %llu", {wide(static_cast<uint64_t>(big)), wide(0xFEDCBA9876543210ull)},
         hostText("%lld %llu", big, 0xFEDCBA9876543210ull)},
        {"%llx %jd", {wide(0x123456789ABCDEFull), wide(static_cast<uint64_t>(-7))},
         hostText("%llx %lld", 0x123456789ABCDEFull, -7LL)},
        // h, hh, l, t and z do not narrow or widen.
        {"%hhx %hx %ld %lu %zx %tx", {word(0x1234), word(0x12345), word(static_cast<uint32_t>(-1)), word(0xFFFFFFFF),
                                      word(0xABC), word(0xDEF)},
         hostText("%x %x %d %u %x %x", 0x1234, 0x12345, -1, 0xFFFFFFFFu, 0xABC, 0xDEF)},
        {"%c%c%3c", {word('A'), word(0x142), word('z')}, hostText("%c%c%3c", 'A', 'B', 'z')},
        {"%s|%.2s|%5.2s|%-8s|", {str("abcdef"), str("abcdef"), str("abcdef"), str("ab")},
         hostText("%s|%.2s|%5.2s|%-8s|", "abcdef", "abcdef", "abcdef", "ab")},
        {"%s", {word(0)}, "(null)"},
        {"%p %p", {word(0x1234), word(0)}, hostText("%p %p", reinterpret_cast<void*>(0x1234), nullptr)},
        {"100%% %%d", {}, "100% %d"},
        {"%f %e %g %a", {real(1.5), real(-12345.678), real(0.0001), real(3.0)},
         hostText("%f %e %g %a", 1.5, -12345.678, 0.0001, 3.0)},
        {"%E %G %F %A %.3f %10.2e", {real(1e300), real(1e-10), real(-0.0), real(0.1), real(2.0 / 3), real(6.02e23)},
         hostText("%E %G %F %A %.3f %10.2e", 1e300, 1e-10, -0.0, 0.1, 2.0 / 3, 6.02e23)},
        {"%Lf %Lg", {real(1.25), real(1e100)}, hostText("%Lf %Lg", 1.25L, static_cast<long double>(1e100))},
        {"%*d|%-*d|%.*d", {word(5), word(7), word(static_cast<uint32_t>(-4)), word(7), word(3), word(7)},
         hostText("%*d|%-*d|%.*d", 5, 7, -4, 7, 3, 7)},
        {"%.*s|", {word(static_cast<uint32_t>(-1)), str("whole")}, "whole|"},
        {"%y%d", {word(7)}, "%y7"},
        {"%n%d", {word(0x1000), word(9)}, "9"},
        {"abc%", {}, "abc%"},
        {"x%-08.3", {}, "x%-08.3"},
        {"%d %lld %d", {word(1), wide(0x100000002ull), word(3)}, hostText("%d %lld %d", 1, 0x100000002LL, 3)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        // Both passes start at the same string address, so the second writes the same strings over
        // the first.
        nextString_ = kStringArea;
        EXPECT_EQ(formatSlots(c.format, c.args), c.expected);
        // The same arguments through a guest va_list.
        nextString_ = kStringArea;
        placeVaList(kVaListArea, c.args);
        EXPECT_EQ(ps2_stubs::formatGuestPrintf(rdram(), &guest.runtime(), c.format, kVaListArea).prefix(UINT64_MAX),
                  c.expected);
    }
}

TEST_F(GuestPrintfTest, SlotsPastTheEighthComeFromTheStack) {
    // From slot 2, ten words: a2, a3, t0-t3, then sp+16 .. sp+28.
    std::vector<Arg> args;
    for (uint32_t i = 0; i < 10; ++i) args.push_back(word(0xA0 + i));
    EXPECT_EQ(formatSlots("%x %x %x %x %x %x %x %x %x %x", args, 2), "a0 a1 a2 a3 a4 a5 a6 a7 a8 a9");
    EXPECT_EQ(guest.read32(ctx().u32(kRegSp) + 16), 0xA6u);
    EXPECT_EQ(guest.read32(ctx().u32(kRegSp) + 28), 0xA9u);

    // A 64-bit value after slot 7 takes the stack pair at slots 8 and 9.
    EXPECT_EQ(formatSlots("%d %d %d %d %d %d %d %lld",
                          {word(1), word(2), word(3), word(4), word(5), word(6), word(7), wide(0x1122334455ull)}),
              "1 2 3 4 5 6 7 " + std::to_string(0x1122334455ll));
}

// Destination and format take a0 and a1, so the values begin at a2: six in registers, then 7 and 8
// on the stack.
TEST_F(GuestPrintfTest, SprintfTakesEightWordsFromRegistersAndStack) {
    for (uint32_t i = 0; i < 6; ++i) ctx().gpr[kRegA2 + i].u64[0] = i + 1;
    guest.write32(ctx().u32(kRegSp) + 16, 7);
    guest.write32(ctx().u32(kRegSp) + 20, 8);
    putString(kFormatArea, "%x%x%x%x%x%x%x%x");
    ctx().gpr[kRegA0].u64[0] = 0x100000;
    ctx().gpr[kRegA1].u64[0] = kFormatArea;
    ps2_stubs::sprintf(rdram(), &ctx(), &guest.runtime());
    EXPECT_EQ(v0(), 8);
    EXPECT_EQ(get(0x100000, 9), std::string("12345678\0", 9));
}

// Three fixed arguments leave a3 as slot 3, so the double goes to t0 and t1, whose words make 1.5.
// Read from a3 it would be a tiny number printing as 0.000000, which is also eight characters; the
// text, not the length, tells them apart.
TEST_F(GuestPrintfTest, SnprintfDoubleSkipsToAnEvenSlot) {
    putString(kFormatArea, "%f");
    ctx().gpr[kRegA3].u64[0] = 0xFFFF;  // slot 3 is skipped
    ctx().gpr[kRegT0].u64[0] = 0;
    ctx().gpr[kRegT1].u64[0] = 0x3FF80000;
    call(ps2_stubs::snprintf, 0x100000, 64, kFormatArea);
    EXPECT_EQ(v0(), 8);
    EXPECT_EQ(get(0x100000, 9), std::string("1.500000\0", 9));
}

// The list starts at 0x310004, which rounds up to 0x310008. The words 5 and 1 there give 2^32 + 5
// = 4294967301; without the rounding the low word would be 0xDEAD.
TEST_F(GuestPrintfTest, VaListWideValuesAlignToEightBytes) {
    guest.write32(0x310004, 0xDEAD);
    guest.write32(0x310008, 5);
    guest.write32(0x31000C, 1);
    putString(kFormatArea, "%lld");
    call(ps2_stubs::vsprintf, 0x100000, kFormatArea, 0x310004);
    EXPECT_EQ(get(0x100000, 11), std::string("4294967301\0", 11));
    EXPECT_EQ(v0(), 10);
}

TEST_F(GuestPrintfTest, PrintfFamilyLengthsAndLimits) {
    putString(kFormatArea, "%d-%s");
    // A null %s argument prints as (null), so the text is "-5-(null)": 2 + 1 + 6 = 9.
    call(ps2_stubs::printf, kFormatArea, static_cast<uint32_t>(-5), 0);
    EXPECT_EQ(v0(), 9);
    // printf_r has one argument ahead of the format, which moves the format to a1 and the values
    // to a2 and on.
    call(ps2_stubs::printf_r, 0x1234, kFormatArea, static_cast<uint32_t>(-5), 0);
    EXPECT_EQ(v0(), 9);

    // A text of 300 characters.
    putString(kFormatArea, "%300d");
    // The filler shows where writing stopped: 255 characters and the terminator fill bytes 0 to
    // 255, so byte 256, at 0x100100, must still be '#'.
    std::string sentinel(400, '#');
    put(0x100000, sentinel.data(), sentinel.size());
    call(ps2_stubs::sprintf, 0x100000, kFormatArea, 1);
    EXPECT_EQ(v0(), 255);
    EXPECT_EQ(get(0x100000, 256), std::string(255, ' ') + '\0');
    EXPECT_EQ(get(0x100100, 1), "#");
    call(ps2_stubs::snprintf, 0x100000, 400, kFormatArea, 1);
    EXPECT_EQ(v0(), 300);
    EXPECT_EQ(get(0x100000, 301), std::string(299, ' ') + "1" + '\0');
    call(ps2_stubs::printf, kFormatArea, 1);
    EXPECT_EQ(v0(), 300);
    // A text of 3000 characters: printf reports 2048.
    putString(kFormatArea, "%1500d%1500d");
    call(ps2_stubs::printf, kFormatArea, 1, 2);
    EXPECT_EQ(v0(), 2048);

    // snprintf with size 0 writes nothing and answers the full length; size 3 cuts.
    putString(kFormatArea, "hello");
    put(0x100000, sentinel.data(), 8);
    call(ps2_stubs::snprintf, 0x100000, 0, kFormatArea);
    EXPECT_EQ(v0(), 5);
    EXPECT_EQ(get(0x100000, 1), "#");
    // Size 3 counts the terminator, so two characters fit and the fourth byte keeps its filler,
    // while v0 still gives the uncut length.
    call(ps2_stubs::snprintf, 0x100000, 3, kFormatArea);
    EXPECT_EQ(v0(), 5);
    EXPECT_EQ(get(0x100000, 4), std::string("he\0#", 4));

    // scePrintf drops the text and leaves v0 alone.
    ctx().setV0(0x77);
    call(ps2_stubs::scePrintf, kFormatArea);
    call(ps2_stubs::scePrintf, 0);
    EXPECT_EQ(v0(), 0x77);
}

TEST_F(GuestPrintfTest, FormatAndStringLimits) {
    // The format is read up to 1024 bytes, a %s string up to 512.
    std::string longFormat(1100, 'f');
    // With no percent sign in it, the text is as long as the part of the format that was read.
    putString(kFormatArea, longFormat);
    call(ps2_stubs::printf, kFormatArea);
    EXPECT_EQ(v0(), 1024);
    putString(kFormatArea, "%s");
    putString(0x330000, std::string(600, 's'));
    call(ps2_stubs::printf, kFormatArea, 0x330000);
    EXPECT_EQ(v0(), 512);
}

// Fields past what the host is handed directly keep their true text and
// length: the padding is counted, not produced.
TEST_F(GuestPrintfTest, LargeFieldsGiveTheHostLibrarysText) {
    // The closing bar in many of the formats shows which side the padding went. In %6000.5000d the
    // value -5 becomes a sign and 5000 digits, and 999 spaces ahead of them make up 6000.
    const struct {
        const char* format;
        std::vector<Arg> args;
        std::string expected;
    } cases[] = {
        {"%5000d|", {word(5)}, hostText("%5000d|", 5)},
        {"%-5000d|", {word(5)}, hostText("%-5000d|", 5)},
        {"%05000d|", {word(static_cast<uint32_t>(-5))}, hostText("%05000d|", -5)},
        {"%.5000d|", {word(5)}, hostText("%.5000d|", 5)},
        {"%6000.5000d|", {word(static_cast<uint32_t>(-5))}, hostText("%6000.5000d|", -5)},
        {"%-6000.5000x|", {word(0xAB)}, hostText("%-6000.5000x|", 0xAB)},
        {"%#.5000o", {word(8)}, hostText("%#.5000o", 8)},
        {"%.5000f", {real(1.0 / 3.0)}, hostText("%.5000f", 1.0 / 3.0)},
        {"%+06000.4500e", {real(-2.5e-300)}, hostText("%+06000.4500e", -2.5e-300)},
        {"%#.5000g", {real(0.1)}, hostText("%#.5000g", 0.1)},
        {"%.5000g", {real(0.1)}, hostText("%.5000g", 0.1)},
        {"%-5000c|", {word('q')}, hostText("%-5000c|", 'q')},
        {"%5000.2s|", {str("abcdef")}, hostText("%5000.2s|", "abcdef")},
        {"%*d|", {word(static_cast<uint32_t>(-4500)), word(7)}, hostText("%-4500d|", 7)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        nextString_ = kStringArea;
        EXPECT_EQ(formatSlots(c.format, c.args), c.expected);
    }
    // Widths no host buffer could hold: only their length is known.
    EXPECT_EQ(formattedLength("%2000000000d", {word(1)}), 2000000000u);
    // A width beyond what an int holds fails the host conversion: the value alone.
    EXPECT_EQ(formattedLength("%99999999999d", {word(5)}), 1u);
    // The width word is the lowest int; as a left-aligned width it would be 2147483648, too large
    // for an int, so the value and the bar are what remain.
    EXPECT_EQ(formattedLength("%*d|", {word(0x80000000), word(5)}), 2u);
    // One digit, the point and 2147483647 decimals make 2147483649, a length that no longer fits a
    // signed 32-bit count.
    EXPECT_EQ(formattedLength("%.*f", {word(0x7FFFFFFF), real(1.0)}), 2147483649u);
}

TEST_F(GuestPrintfTest, SnprintfAnswersTheTrueLengthOfWideFields) {
    putString(kFormatArea, "%3000d");
    call(ps2_stubs::snprintf, 0x100000, 16, kFormatArea, 1);
    EXPECT_EQ(v0(), 3000);
    EXPECT_EQ(get(0x100000, 16), std::string(15, ' ') + std::string(1, '\0'));
    putString(kFormatArea, "%2000000000d");
    call(ps2_stubs::snprintf, 0x100000, 8, kFormatArea, 1);
    EXPECT_EQ(v0(), 2000000000);
    EXPECT_EQ(get(0x100000, 8), std::string(7, ' ') + std::string(1, '\0'));
    // A length past an int answers -1; what fits is still written.
    putString(kFormatArea, "%2147483647d!");
    // The width plus the exclamation mark is 2147483648, one more than the largest int. Size 4
    // still gets three spaces and the terminator.
    call(ps2_stubs::snprintf, 0x100000, 4, kFormatArea, 1);
    EXPECT_EQ(v0(), -1);
    EXPECT_EQ(get(0x100000, 4), std::string(3, ' ') + std::string(1, '\0'));
    // printf reports at most 2048, sprintf writes at most 255.
    putString(kFormatArea, "%2000000000d");
    call(ps2_stubs::printf, kFormatArea, 1);
    EXPECT_EQ(v0(), 2048);
    call(ps2_stubs::sprintf, 0x100000, kFormatArea, 1);
    EXPECT_EQ(v0(), 255);
    EXPECT_EQ(get(0x100000, 256), std::string(255, ' ') + std::string(1, '\0'));
}

TEST_F(GuestPrintfTest, RebuiltHostConversion) {
    ps2_stubs::GuestFormatConversion parsed;
    parsed.flags = "0+";
    parsed.hasWidth = true;
    // A negative width asks for left alignment: the rebuilt text gets a minus flag and the width
    // 7.
    parsed.width = -7;
    parsed.hasPrecision = true;
    parsed.precision = 3;
    EXPECT_EQ(ps2_stubs::buildHostConversionSpec(parsed, 'd', "ll"), "%-0+7.3lld");
    parsed.flags = "-";
    // hasPrecision stays true, but an empty precision leaves out the point and digits. The flags
    // already hold a minus here, and it is not doubled.
    parsed.precision.reset();
    EXPECT_EQ(ps2_stubs::buildHostConversionSpec(parsed, 'f', "L"), "%-7Lf");
    // Tab, newline and carriage return pass through; the bytes 0x01, 0x7F and 0xC3 turn into one
    // dot each.
    EXPECT_EQ(ps2_stubs::sanitizeForLog(std::string("a\tb\n\r\x01\x7F\xC3z", 9)), "a\tb\n\r...z");
}

TEST_F(GuestPrintfTest, NullFormatsAndUnwritableDestinations) {
    const struct {
        GuestFunction handler;
        std::vector<uint32_t> args;
        const char* line;
    } cases[] = {
        {ps2_stubs::printf, {0}, "printf error: Invalid format string address provided: 0x0\n"},
        {ps2_stubs::printf_r, {0x10, 0}, "printf_r error: Invalid format string address provided: 0x0\n"},
        {ps2_stubs::sprintf, {0x1234, 0}, "sprintf error: Invalid format address provided. Dest: 0x1234, Format: 0x0\n"},
        {ps2_stubs::vsprintf, {0x1234, 0}, "vsprintf error: Invalid address provided. Dest: 0x1234, Format: 0x0\n"},
        {ps2_stubs::snprintf, {0x1234, 16, 0},
         "snprintf error: Invalid address provided or size is zero. Dest: 0x1234, Format: 0x0, Size: 16\n"},
    };
    for (const auto& c : cases) {
        for (size_t i = 0; i < c.args.size(); ++i) ctx().gpr[kRegA0 + i].u64[0] = c.args[i];
        testing::internal::CaptureStderr();
        c.handler(rdram(), &ctx(), &guest.runtime());
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line);
        EXPECT_EQ(v0(), -1);
    }

    // A destination past 0xFFFFFFFF cannot be written.
    putString(kFormatArea, "abc");
    testing::internal::CaptureStderr();
    // Three characters and the terminator need four bytes from 0xFFFFFFFE, two more than the
    // 32-bit address space has left.
    call(ps2_stubs::sprintf, 0xFFFFFFFE, kFormatArea);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "sprintf error: Failed to write destination buffer at 0xfffffffe\n");
    EXPECT_EQ(v0(), -1);
}

TEST_F(GuestPrintfTest, SprintfWatchReportsItsRangeUpToSixtyFourLines) {
    putString(kFormatArea, "%s");
    putString(0x340000, "v\x01");
    testing::internal::CaptureStdout();
    // Gives no line and does not use up the limit: 64 less the one line from the next call leaves
    // the 63 counted below.
    call(ps2_stubs::sprintf, 0x01F001A0, kFormatArea, 0x340000, 0);  // outside the watched range
    call(ps2_stubs::sprintf, 0x81F00000, kFormatArea, 0x340000, 0);
    const std::string first = testing::internal::GetCapturedStdout();
    EXPECT_EQ(first, "[watch:sprintf] dest=0x81f00000 fmt@0x320000 arg0=0x340000 arg1=0x0 fmt=\"%s\" s0=\"v.\" "
                     "s1=\"\"\n");

    testing::internal::CaptureStdout();
    for (int i = 0; i < 70; ++i) call(ps2_stubs::sprintf, 0x01EFFFA0, kFormatArea, 0x340000, 0);
    const std::string rest = testing::internal::GetCapturedStdout();
    size_t lines = 0;
    for (size_t at = rest.find("[watch:sprintf]"); at != std::string::npos; at = rest.find("[watch:sprintf]", at + 1))
        ++lines;
    EXPECT_EQ(lines, 63u);
}

}  // namespace
