/*
 * Checks the readers that turn environment variables into switches, numbers and text. The tests
 * cover three layers: readers that look only at a value's presence or first characters, parsers
 * that work on plain text, and readers that fetch a variable and parse it. The lenient parsers
 * stop at the first character that does not fit, while the whole-value ones refuse the text. The
 * environment is shared by the process, so the tests unset the variables they set.
 */
#include "platform/env_switch.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace {

constexpr const char* kSwitch = "VEK_PLATFORM_TEST_SWITCH";

// Sets the test switch for one case (null: unset) and unsets it afterwards.
class ScopedSwitch {
public:
    explicit ScopedSwitch(const char* value) {
        if (value != nullptr) {
            // The last argument lets setenv replace a value that is already there.
            setenv(kSwitch, value, 1);
        } else {
            unsetenv(kSwitch);
        }
    }
    ~ScopedSwitch() { unsetenv(kSwitch); }
};

struct ReaderCase {
    const char* value;  // null: unset
    bool exists;
    bool nonEmpty;
    bool onUnlessZero;
    bool startsWithOne;
    bool equalsOne;
};

TEST(EnvSwitch, ReadersLookAtTheRightPartOfTheValue) {
    // envOnUnlessZero goes by the first character alone: "0.5" and "00" count as off, while " 1"
    // is on because it starts with a space. Unset and empty both count as on. envStartsWithOne
    // also looks at one character, so "11" passes there but fails the exact comparison.
    const ReaderCase cases[] = {
        //  value    exists nonEmpty onUnless0 startsWith1 equals"1"
        {nullptr, false, false, true, false, false},
        {"", true, false, true, false, false},
        {"0", true, true, false, false, false},
        {"0.5", true, true, false, false, false},
        {"00", true, true, false, false, false},
        {"1", true, true, true, true, true},
        {"11", true, true, true, true, false},
        {"1 ", true, true, true, true, false},
        {" 1", true, true, true, false, false},
        {"x0", true, true, true, false, false},
    };
    for (const ReaderCase& c : cases) {
        const ScopedSwitch scoped(c.value);
        const std::string label = c.value != nullptr ? std::string("'") + c.value + "'" : "unset";
        EXPECT_EQ(platform::envExists(kSwitch), c.exists) << label;
        EXPECT_EQ(platform::envIsNonEmpty(kSwitch), c.nonEmpty) << label;
        EXPECT_EQ(platform::envOnUnlessZero(kSwitch), c.onUnlessZero) << label;
        EXPECT_EQ(platform::envStartsWithOne(kSwitch), c.startsWithOne) << label;
        EXPECT_EQ(platform::envEquals(kSwitch, "1"), c.equalsOne) << label;
        // envValue is the reader that keeps unset and empty apart: null for the first, an empty
        // string for the second.
        EXPECT_EQ(platform::envValue(kSwitch) == nullptr, c.value == nullptr) << label;
    }
}

TEST(EnvSwitch, OnUnlessZeroTakesTheDefaultOnlyWhenUnset) {
    {
        const ScopedSwitch unset(nullptr);
        EXPECT_FALSE(platform::envOnUnlessZero(kSwitch, false));
        EXPECT_FALSE(platform::envStartsWith(kSwitch, 'g'));
    }
    // The default passed below is false, yet the result is true: once the variable is set, its
    // value decides.
    const ScopedSwitch set("gpu2");
    EXPECT_TRUE(platform::envOnUnlessZero(kSwitch, false));
    EXPECT_TRUE(platform::envStartsWith(kSwitch, 'g'));
}

TEST(EnvSwitch, IntegerParsing) {
    // Leading spaces and one sign are accepted, and reading stops at the first non-digit, so "25s"
    // gives 25. Without a digit there is no value, not 0. The twenty nines do not fit in 64 bits
    // and give no value rather than a clamped one.
    const struct {
        const char* text;
        std::optional<int64_t> expected;
    } cases[] = {
        {"60", 60},  {"-5", -5},      {"+7", 7},        {"  25", 25},         {"25s", 25}, {"0", 0},
        {"abc", {}}, {"", {}},        {"+-5", {}},      {"-", {}},            {"99999999999999999999", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::parseInteger(c.text), c.expected) << "'" << c.text << "'";
}

TEST(EnvSwitch, HexParsingStopsAtTheFirstNonDigit) {
    // The prefix is optional in either case, but digits must follow it: "0x" alone gives no value,
    // although it starts with a zero.
    const struct {
        const char* text;
        std::optional<uint64_t> expected;
    } cases[] = {
        {"F8000", 0xF8000}, {"0xf8000", 0xF8000}, {"0X1FF8000", 0x1FF8000}, {"12zz", 0x12},
        {"0x", {}},         {"zz", {}},           {"-1", {}},               {"", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::parseHex(c.text), c.expected) << "'" << c.text << "'";
}

TEST(EnvSwitch, HexAtStartTakesDigitsOnlyAfterOneOptionalPrefix) {
    // The used count includes the prefix: "0x100020," takes 8 characters and leaves the comma. In
    // "0x0x100020" the prefix and one zero are read and the second x stops it, so the value is 0
    // with 3 used. Sixteen digits fill 64 bits; a seventeenth makes the whole read fail.
    const struct {
        const char* text;
        std::optional<uint64_t> expected;
        size_t used;
    } cases[] = {
        {"100010", 0x100010, 6},   {"0x100020,", 0x100020, 8}, {"0X1fF;", 0x1FF, 5},
        {"0x0x100020", 0, 3},      {"12zz", 0x12, 2},          {"FFFFFFFFFFFFFFFF", UINT64_MAX, 16},
        {" 100010", {}, 0},        {"\t5", {}, 0},             {"+100030", {}, 0},
        {"-FFFFFFFFFFEF0000", {}, 0}, {"0x", {}, 0},           {"0x+5", {}, 0},
        {"", {}, 0},               {"10000000000000000", {}, 0},
    };
    for (const auto& c : cases) {
        // Starts at a value no case expects, so a failed read must set it to 0 itself rather than
        // leave it alone.
        size_t used = 99;
        EXPECT_EQ(platform::readHexAtStart(c.text, used), c.expected) << "'" << c.text << "'";
        EXPECT_EQ(used, c.used) << "'" << c.text << "'";
    }
    // The text ends where the view ends, a digit beyond it included.
    size_t used = 0;
    EXPECT_EQ(platform::readHexAtStart(std::string_view("123", 2), used), 0x12u);
    EXPECT_EQ(used, 2u);
}

TEST(EnvSwitch, DecimalParsing) {
    // "inf" and "nan" are refused although the C library's number parsing accepts them, so callers
    // get finite values only.
    const struct {
        const char* text;
        std::optional<double> expected;
    } cases[] = {
        {"2.5", 2.5}, {"5", 5.0}, {"0.25x", 0.25}, {"-1", -1.0}, {"1e-3", 1e-3},
        {"inf", {}},  {"nan", {}}, {".", {}},      {"", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::parseDecimal(c.text), c.expected) << "'" << c.text << "'";
}

// A value a user gives is taken only when the number is all of it.
TEST(EnvSwitch, WholeNumbersRefuseAnythingAfterTheNumber) {
    // Blanks around the number are allowed, but nothing else may follow it. "1e1" is a whole
    // decimal of 10 but no integer, since the integer digits end at the e.
    const struct {
        const char* text;
        std::optional<double> decimal;
        std::optional<int64_t> integer;
    } cases[] = {
        {"0.5", 0.5, {}},  {" 2 ", 2.0, 2}, {"+3", 3.0, 3}, {"-1", -1.0, -1}, {"1e1", 10.0, {}},
        {"50%", {}, {}},   {"0,5", {}, {}}, {"abc", {}, {}}, {"25s", {}, {}}, {"", {}, {}},
        {"inf", {}, {}},   {"1 2", {}, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::parseWholeDecimal(c.text), c.decimal) << "'" << c.text << "'";
        EXPECT_EQ(platform::parseWholeInteger(c.text), c.integer) << "'" << c.text << "'";
    }
    const struct {
        const char* text;
        std::optional<uint64_t> hex;
    } hexCases[] = {
        {"F8000", 0xF8000}, {" 0x1a0 ", 0x1A0}, {"12zz", {}}, {"0x", {}}, {"", {}}, {"-1", {}}, {"1 2", {}},
    };
    for (const auto& c : hexCases) EXPECT_EQ(platform::parseWholeHex(c.text), c.hex) << "'" << c.text << "'";
}

TEST(EnvSwitch, ARefusedValueIsNamedOncePerSwitch) {
    EXPECT_EQ(platform::switchValueLine("VEK_GSTHREAD", "abc", "not a whole number", "6 band workers"),
              "[vek] VEK_GSTHREAD=abc refused (not a whole number); 6 band workers");
    testing::internal::CaptureStdout();
    // What was reported is remembered by switch name, not by value, so the second call with "y"
    // prints nothing and returns false. The name has to be one that nothing else in the process
    // reports.
    EXPECT_TRUE(platform::reportSwitchValue("VEK_PLATFORM_TEST_ONCE", "x", "why", "the default"));
    EXPECT_FALSE(platform::reportSwitchValue("VEK_PLATFORM_TEST_ONCE", "y", "why", "the default"));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[vek] VEK_PLATFORM_TEST_ONCE=x refused (why); the default\n");
}

TEST(EnvSwitch, ParsedReadersAreEmptyWhenUnset) {
    {
        const ScopedSwitch unset(nullptr);
        EXPECT_EQ(platform::envInteger(kSwitch), std::nullopt);
        EXPECT_EQ(platform::envHex(kSwitch), std::nullopt);
        EXPECT_EQ(platform::envDecimal(kSwitch), std::nullopt);
    }
    // The same text gives three results: the integer and decimal readers stop at the x and return
    // 0, while the hex reader takes the prefix and returns 16.
    const ScopedSwitch set("0x10");
    EXPECT_EQ(platform::envInteger(kSwitch), 0);
    EXPECT_EQ(platform::envHex(kSwitch), 16u);
    EXPECT_EQ(platform::envDecimal(kSwitch), 0.0);
}

// The count and seconds readers: the value when it is whole and in range,
// the fallback when unset, and the fallback with one line naming the value
// otherwise (each case its own switch, as a line comes once per switch).
TEST(EnvSwitch, CountAndSecondsReadersTakeWholeValuesAndNameTheRest) {
    // The last column concerns the count reader's line only. "1.5" is refused as a count but is a
    // valid 1.5 seconds, and "2000" is above the count limit of 1000 passed below but is fine as
    // seconds.
    const struct {
        const char* value;  // null: unset
        int64_t count;
        double seconds;
        bool named;
    } cases[] = {
        {nullptr, 7, 2.5, false}, {"12", 12, 12.0, false},  {"1.5", 7, 1.5, true},
        {"-1", 7, 2.5, true},     {"3x", 7, 2.5, true},     {"2000", 7, 2000.0, true},
    };
    int index = 0;
    for (const auto& c : cases) {
        const std::string count = "VEK_PLATFORM_TEST_COUNT_" + std::to_string(index);
        // The index is raised only here, after both names are built, so the two switches of a case
        // share one number.
        const std::string seconds = "VEK_PLATFORM_TEST_SECONDS_" + std::to_string(index++);
        if (c.value != nullptr) {
            setenv(count.c_str(), c.value, 1);
            setenv(seconds.c_str(), c.value, 1);
        }
        testing::internal::CaptureStdout();
        EXPECT_EQ(platform::envCount(count.c_str(), 7, "seven", 1000), c.count) << count;
        EXPECT_EQ(platform::envSeconds(seconds.c_str(), 2.5, "two and a half"), c.seconds) << seconds;
        const std::string said = testing::internal::GetCapturedStdout();
        // An unset case has a null value, which must not be joined to a string, so an empty text
        // takes its place.
        const std::string countLine = "[vek] " + count + "=" + (c.value ? c.value : "") +
                                      " refused (not a whole number of 0 or more); seven\n";
        // Compares both ways: the line must appear for a refused count and must be missing for an
        // accepted or unset one.
        EXPECT_EQ(said.find(countLine) != std::string::npos, c.named) << said;
        unsetenv(count.c_str());
        unsetenv(seconds.c_str());
    }
}

}  // namespace
