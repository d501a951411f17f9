/*
 * Turns the text of environment variables into flags, numbers and refusal messages. The number
 * parsers first strip what from_chars does not accept, such as blanks or a plus sign, then read by
 * prefix or require the whole text to match. The env readers fetch the text through envValue and
 * hand it to a parser or test its characters. Readers with a fallback also send refused values to
 * reportSwitchValue, whose set of names already reported is the state shared between threads.
 */
#include "platform/env_switch.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>

namespace platform {
namespace {

std::string_view skipBlanks(std::string_view text) {
    std::size_t start = 0;
    while (start < text.size() && (text[start] == ' ' || text[start] == '\t')) ++start;
    return text.substr(start);
}

// Drops one leading plus sign, which from_chars does not take; a sign after
// it ("+-5") is left in place and then refused.
std::string_view skipPlus(std::string_view text) {
    // "+5" becomes "5"; a lone "+" stays whole and is then refused for having no digit.
    if (text.size() >= 2 && text[0] == '+' && text[1] != '-' && text[1] != '+') text.remove_prefix(1);
    return text;
}

// Only spaces and tabs count as blanks, so a value ending in a newline fails the whole-text
// parsers.
std::string_view trimBlanks(std::string_view text) {
    text = skipBlanks(text);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// The number at the start of text; with whole, only when nothing follows it.
template <typename Number>
std::optional<Number> readNumber(std::string_view text, bool whole, auto&&... format) {
    Number value{};
    // The extra arguments go straight to from_chars: a base for integers, a chars_format for
    // doubles. end is the first character not read, so "25s" yields 25 with end at the "s".
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, format...);
    // Covers both no number at the start and a value too large for Number; an overflow is refused,
    // never clamped.
    if (error != std::errc{}) return std::nullopt;
    if (whole && end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::optional<double> finite(std::optional<double> value) {
    // from_chars accepts "inf" and "nan" as doubles, so they have to be filtered out here.
    if (!value || !std::isfinite(*value)) return std::nullopt;
    return value;
}

}  // namespace

// The pointer refers to the environment's own storage: callers must not free or write it, and a
// later setenv or putenv may invalidate it.
const char* envValue(const char* name) { return std::getenv(name); }

bool envExists(const char* name) { return envValue(name) != nullptr; }

bool envIsNonEmpty(const char* name) {
    const char* value = envValue(name);
    return value != nullptr && value[0] != '\0';
}

bool envOnUnlessZero(const char* name, bool whenUnset) {
    const char* value = envValue(name);
    return value == nullptr ? whenUnset : value[0] != '0';
}

bool envStartsWith(const char* name, char first) {
    const char* value = envValue(name);
    return value != nullptr && value[0] == first;
}

bool envStartsWithOne(const char* name) { return envStartsWith(name, '1'); }

bool envEquals(const char* name, std::string_view text) {
    const char* value = envValue(name);
    return value != nullptr && text == value;
}

std::optional<int64_t> parseInteger(std::string_view text) {
    return readNumber<int64_t>(skipPlus(skipBlanks(text)), false, 10);
}

std::optional<uint64_t> parseHex(std::string_view text) {
    text = skipBlanks(text);
    // from_chars would stop at the "x" and read "0x1F" as 0, so the prefix has to go first.
    if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text.remove_prefix(2);
    return readNumber<uint64_t>(text, false, 16);
}

std::optional<uint64_t> readHexAtStart(std::string_view text, std::size_t& used) {
    used = 0;
    const std::size_t prefix = text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X') ? 2 : 0;
    // from_chars in base 16 takes hex digits only: no blank, sign or prefix.
    uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data() + prefix, text.data() + text.size(), value, 16);
    if (error != std::errc{}) return std::nullopt;
    // Counted from the start of text, prefix included: "0x1F,20" gives 31 with used at 4, which
    // puts the caller on the comma. After a failure used stays 0, even when a prefix was seen.
    used = std::size_t(end - text.data());
    return value;
}

std::optional<double> parseDecimal(std::string_view text) {
    return finite(readNumber<double>(skipPlus(skipBlanks(text)), false, std::chars_format::general));
}

std::optional<int64_t> parseWholeInteger(std::string_view text) {
    return readNumber<int64_t>(skipPlus(trimBlanks(text)), true, 10);
}

std::optional<double> parseWholeDecimal(std::string_view text) {
    return finite(readNumber<double>(skipPlus(trimBlanks(text)), true, std::chars_format::general));
}

std::optional<uint64_t> parseWholeHex(std::string_view text) {
    text = trimBlanks(text);
    std::size_t used = 0;
    const std::optional<uint64_t> value = readHexAtStart(text, used);
    // "12zz" reads 0x12 with used at 2 of 4 characters, so it is refused.
    if (!value || used != text.size()) return std::nullopt;
    return value;
}

std::string switchValueLine(const char* name, std::string_view value, std::string_view reason,
                            std::string_view used) {
    std::string line = "[vek] ";
    line += name;
    line += '=';
    line += value;
    line += " refused (";
    line += reason;
    line += "); ";
    line += used;
    return line;
}

bool reportSwitchValue(const char* name, std::string_view value, std::string_view reason, std::string_view used) {
    static std::mutex mutex;
    static std::set<std::string, std::less<>> reported;
    {
        // The lock covers only the set; formatting and printing happen after it is released, since
        // only the thread that inserted the name gets that far.
        const std::lock_guard<std::mutex> lock(mutex);
        // The key is the name alone, so a different bad value for the same switch later prints
        // nothing.
        if (!reported.emplace(name).second) return false;
    }
    const std::string line = switchValueLine(name, value, reason, used);
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
    return true;
}

int64_t envCount(const char* name, int64_t fallback, std::string_view used, int64_t most) {
    const char* value = envValue(name);
    if (value == nullptr) return fallback;
    const std::optional<int64_t> count = parseWholeInteger(value);
    // "-1" parses well but fails the range test and is reported like "abc". A switch set to empty
    // text is refused too; only an unset one falls back silently. The fallback itself is not
    // checked against most.
    if (count && *count >= 0 && *count <= most) return *count;
    reportSwitchValue(name, value, "not a whole number of 0 or more", used);
    return fallback;
}

double envSeconds(const char* name, double fallback, std::string_view used) {
    const char* value = envValue(name);
    if (value == nullptr) return fallback;
    const std::optional<double> seconds = parseWholeDecimal(value);
    if (seconds && *seconds >= 0.0) return *seconds;
    reportSwitchValue(name, value, "not a number of seconds of 0 or more", used);
    return fallback;
}

std::optional<int64_t> envInteger(const char* name) {
    const char* value = envValue(name);
    // Unset and unreadable both come back empty and nothing is printed, unlike envCount.
    return value != nullptr ? parseInteger(value) : std::nullopt;
}

std::optional<uint64_t> envHex(const char* name) {
    const char* value = envValue(name);
    return value != nullptr ? parseHex(value) : std::nullopt;
}

std::optional<double> envDecimal(const char* name) {
    const char* value = envValue(name);
    return value != nullptr ? parseDecimal(value) : std::nullopt;
}

}  // namespace platform
