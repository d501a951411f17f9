#include "platform/env_switch.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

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
    if (text.size() >= 2 && text[0] == '+' && text[1] != '-' && text[1] != '+') text.remove_prefix(1);
    return text;
}

template <typename Number>
std::optional<Number> readNumber(std::string_view text, auto&&... format) {
    Number value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, format...);
    if (error != std::errc{}) return std::nullopt;
    return value;
}

}  // namespace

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
    return readNumber<int64_t>(skipPlus(skipBlanks(text)), 10);
}

std::optional<uint64_t> parseHex(std::string_view text) {
    text = skipBlanks(text);
    if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text.remove_prefix(2);
    return readNumber<uint64_t>(text, 16);
}

std::optional<uint64_t> readHexAtStart(std::string_view text, std::size_t& used) {
    used = 0;
    std::size_t at = 0;
    if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) at = 2;
    uint64_t value = 0;
    const std::size_t first = at;
    for (; at < text.size(); ++at) {
        const char c = text[at];
        const int digit = c >= '0' && c <= '9'   ? c - '0'
                          : c >= 'a' && c <= 'f' ? c - 'a' + 10
                          : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                 : -1;
        if (digit < 0) break;
        if (value > (UINT64_MAX >> 4)) return std::nullopt;
        value = value << 4 | uint64_t(digit);
    }
    if (at == first) return std::nullopt;
    used = at;
    return value;
}

std::optional<double> parseDecimal(std::string_view text) {
    const std::optional<double> value = readNumber<double>(skipPlus(skipBlanks(text)), std::chars_format::general);
    if (!value || !std::isfinite(*value)) return std::nullopt;
    return value;
}

std::optional<int64_t> envInteger(const char* name) {
    const char* value = envValue(name);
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
