/*
 * Holds the native printf-style formatter to the host's snprintf. One helper renders a format
 * twice from equal argument lists, once per path, and demands the same length and text; a fixed
 * table and a seeded generator feed it formats. Fields too large for an int are checked against
 * literal texts on both paths instead.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "runtime/guest_format_engine.h"

namespace {

using ps2_stubs::GuestFormatPath;

// Arguments from a list of 64-bit values, taken in turn by both widths; a
// string argument is the text stored for its address (0 stays null).
class ListArguments final : public ps2_stubs::GuestFormatArguments {
public:
    explicit ListArguments(std::vector<uint64_t> values) : values_(std::move(values)) {}
    // A 32-bit read uses up one whole entry and keeps its low half, so the position in the list
    // depends on how many arguments were taken and not on their widths.
    uint32_t next32() override { return static_cast<uint32_t>(next()); }
    uint64_t next64() override { return next(); }
    std::string readString(uint32_t address, size_t maxBytes) override {
        static const char* const kTexts[] = {"", "a", "texture.bin", "a longer string of text that spans", "x\ty"};
        // The address is only an index: 42 % 5 = 2 gives "texture.bin". Any value can thus serve
        // as a string argument without pointing at memory.
        return std::string(kTexts[address % 5]).substr(0, maxBytes);
    }

private:
    // Past the end of the list the answer is 0, so a format that takes more arguments than were
    // given still gets the same ones on both paths.
    uint64_t next() { return at_ < values_.size() ? values_[at_++] : 0; }
    std::vector<uint64_t> values_;
    size_t at_ = 0;
};

// The native rendering against the host snprintf for one format and its
// arguments: the same characters and the same length.
void expectSameAsHost(const std::string& format, const std::vector<uint64_t>& values) {
    // Each path needs its own list because reading moves at_ forward; a shared one would hand the
    // second path what the first left over.
    ListArguments nativeArgs(values), hostArgs(values);
    const ps2_stubs::GuestFormattedText native = ps2_stubs::formatWithArguments(format, nativeArgs);
    const ps2_stubs::GuestFormattedText host =
        ps2_stubs::formatWithArguments(format, hostArgs, GuestFormatPath::Host);
    ASSERT_EQ(native.length(), host.length()) << "format \"" << format << "\"";
    // A huge field is compared over its first characters; both count the rest.
    const uint64_t shown = std::min<uint64_t>(native.length(), 1u << 16);
    ASSERT_EQ(native.prefix(shown), host.prefix(shown)) << "format \"" << format << "\"";
}

// The cast to uint32_t keeps the upper half zero, giving 0x80000000; converting INT32_MIN directly
// would sign-extend it to 0xFFFFFFFF80000000.
constexpr uint64_t kIntMin = static_cast<uint32_t>(INT32_MIN);
constexpr uint64_t kLongLongMin = static_cast<uint64_t>(INT64_MIN);

const std::vector<uint64_t> kValues = {0,          1,           8,          42,         255,        0xBEEF,
                                       0x7FFFFFFF, kIntMin,     0xFFFFFFFF, 0x80000001, 0xFFFFFFFFFFFFFFFFull,
                                       kLongLongMin, 0x7FFFFFFFFFFFFFFFull, 0x123456789ABCDEFull};

TEST(GuestFormatEngine, NativeConversionsEqualTheHostOverATable) {
    const char* const kFormats[] = {
        "%d",     "%i",      "%u",      "%x",      "%X",      "%o",       "%c",      "%s",      "%p",
        "%5d",    "%-5d",    "%05d",    "%+d",     "% d",     "%+ d",     "%-+8d",   "%08.3d",  "%.0d",
        "%5.0d",  "%.0x",    "%#.0x",   "%#.0o",   "%#o",     "%#x",      "%#X",     "%#08x",   "%#-8o",
        "%#5.3o", "%#.5o",   "%+u",     "% x",     "%#u",     "%0-6d",    "%-06x",   "%lld",    "%llu",
        "%llx",   "%jd",     "%#llo",   "%hd",     "%hhx",    "%ld",      "%zu",     "%td",     "%lc",
        "%5c",    "%-5c",    "%05c",    "%.3s",    "%10.3s",  "%-10s|",   "%05s",    "%.0s",    "%+s",
        "%p",     "%+p",     "% p",     "%020p",   "%-20p",   "%#p",      "%.10p",   "%020.10p", "%.0p",
        "%*d",    "%-*d",    "%.*d",    "%*.*x",   "%0*d",    "%*s",      "%.*s",    "%*c",     "%*p",
        "%%d%%",  "a%db%sc", "%d%x%o",  "%0012.6llX", "%4096d", "%.4096x", "%4097d", "%.4097d",
    };
    for (const char* format : kFormats) {
        for (uint64_t value : kValues) {
            // '*' takes small signed widths and precisions first, then the value.
            for (int64_t star : {int64_t{0}, int64_t{7}, int64_t{-7}, int64_t{-1}, int64_t{4096}}) {
                // -7 becomes 0xFFFFFFF9 and is read back as a signed int: as a width it means 7
                // with left alignment, as a precision it counts as not given.
                const uint64_t starWord = static_cast<uint32_t>(static_cast<int32_t>(star));
                // "%*.*x" takes both star words and then prints value, while "%*d" takes two
                // entries and prints the second star word.
                expectSameAsHost(format, {starWord, starWord, value, value, value});
                // Here '*' takes the table value itself, so a width can be 0x7FFFFFFF or
                // INT32_MIN.
                expectSameAsHost(format, {value, value, value});
            }
        }
    }
}

// A width or precision beyond what an int holds: the host snprintf fails and
// the conversion gives its value without the field, on both paths.
TEST(GuestFormatEngine, FieldsBeyondAnIntGiveTheValueWithoutTheField) {
    struct Case {
        const char* format;
        uint64_t value;
        const char* text;
    };
    // 2147483648 is one more than an int holds. In "%-2147483648x" the minus is a flag, so the
    // width is that same number. The 'f' case loses its precision along with its width: 1.5 prints
    // with the default six digits, not two.
    const Case cases[] = {
        {"<%99999999999hd>", 5, "<5>"},          {"<%.99999999999d>", 5, "<5>"},
        {"<%-2147483648x>", 0xBEEF, "<beef>"},   {"<%99999999999999999999s>", 2, "<texture.bin>"},
        {"<%2147483648c>", 'q', "<q>"},          {"<%3000000000.2f>", 0x3FF8000000000000ull, "<1.500000>"},
    };
    for (const Case& c : cases) {
        for (const GuestFormatPath path : {GuestFormatPath::Native, GuestFormatPath::Host}) {
            ListArguments args({c.value});
            const ps2_stubs::GuestFormattedText text = ps2_stubs::formatWithArguments(c.format, args, path);
            EXPECT_EQ(text.prefix(text.length()), c.text) << c.format;
        }
    }
}

// Random formats of every flag set, width, precision, length and common
// conversion against the host, from a fixed seed.
TEST(GuestFormatEngine, NativeConversionsEqualTheHostOverSeededFormats) {
    // The standard fixes this generator's output for a given seed, so a failing format comes up
    // again on the next run.
    std::mt19937_64 random(0x5EED38u);
    const char kConversions[] = "diuoxXcsp";
    const char* const kLengths[] = {"", "", "hh", "h", "l", "ll", "z", "t", "j"};
    const char kFlags[] = "-+ #0";
    for (int round = 0; round < 20000; ++round) {
        std::string format = "<%";
        // Zero to three flags, repeats allowed, so forms such as "%--5d" and "%+ +d" occur as
        // well.
        const int flagCount = static_cast<int>(random() % 4);
        for (int i = 0; i < flagCount; ++i) format.push_back(kFlags[random() % 5]);
        switch (random() % 4) {
        case 0: break;
        case 1: format += std::to_string(random() % 24); break;
        case 2: format.push_back('*'); break;
        default: format += std::to_string(random() % 5000); break;
        }
        switch (random() % 4) {
        case 0: break;
        // A lone '.' means precision 0, which differs from giving none: the value 0 then prints no
        // digits with "%.d".
        case 1: format.push_back('.'); break;
        case 2: format += "." + std::to_string(random() % 24); break;
        default: format += ".*"; break;
        }
        format += kLengths[random() % 9];
        format.push_back(kConversions[random() % 9]);
        format += ">";

        std::vector<uint64_t> values;
        // Four values are enough: width, precision and the converted value take three at most.
        for (int i = 0; i < 4; ++i) {
            const uint64_t pick = random();
            switch (pick % 4) {
            case 0: values.push_back(kValues[(pick >> 8) % kValues.size()]); break;
            // Gives -20 to 20 as a 32-bit word, keeping many '*' fields small. The low bits of
            // pick choose the kind and the bits from 8 up choose the value.
            case 1: values.push_back(static_cast<uint32_t>(static_cast<int32_t>((pick >> 8) % 41) - 20)); break;
            default: values.push_back(random()); break;
            }
        }
        expectSameAsHost(format, values);
    }
}

}  // namespace
