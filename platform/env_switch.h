#pragma once
// Readers of the environment switches (VEK_...), and the number parsers that
// read their values. Callers cache what they read once.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The switch's text; null when unset.
const char* envValue(const char* name);
// Whether the switch is set, to any value, the empty one included.
bool envExists(const char* name);
// Set and not empty.
bool envIsNonEmpty(const char* name);
// A switch that is on unless set to 0: only its first character is tested,
// so "0", "00" and "0.5" are off, while "", "1" and "x0" are on. Unset gives
// whenUnset.
bool envOnUnlessZero(const char* name, bool whenUnset = true);
// Set, with the given first character.
bool envStartsWith(const char* name, char first);
// Set, with '1' as its first character ("1", "1 ", "10" are all on).
bool envStartsWithOne(const char* name);
// Set and exactly equal to the text.
bool envEquals(const char* name, std::string_view text);

// Number parsers. Each skips leading blanks, reads the longest number at the
// start of the text and ignores what follows ("25s" reads 25). Empty when no
// digit starts the text or the value does not fit.
// Decimal integer with an optional sign.
std::optional<int64_t> parseInteger(std::string_view text);
// Hexadecimal, with or without a leading "0x" or "0X".
std::optional<uint64_t> parseHex(std::string_view text);
// Hexadecimal at the very start of the text, for the lists and files whose
// numbers sit between separators: an optional "0x" or "0X", then hex digits
// only, up to the first other character. No blank, sign or second "0x" is
// taken. `used` is the count of characters read (0 when empty). Empty when
// no digit is there or the value does not fit in 64 bits.
std::optional<uint64_t> readHexAtStart(std::string_view text, std::size_t& used);
// Decimal number with an optional fraction and exponent ("2.5", "1e-3");
// infinities and NaN are refused.
std::optional<double> parseDecimal(std::string_view text);

// The same numbers, but only when the number is the whole text (blanks may
// surround it): "25s", "50%", "0,5" and "" are refused.
std::optional<int64_t> parseWholeInteger(std::string_view text);
std::optional<double> parseWholeDecimal(std::string_view text);
// Hexadecimal with an optional "0x" or "0X", digits only up to the end
// (blanks may surround it): "12zz", "0x" and "" are refused.
std::optional<uint64_t> parseWholeHex(std::string_view text);

// The line that tells the user a switch's value was not taken as given:
// "[vek] VEK_GSTHREAD=abc refused (not a whole number); 6 band workers".
std::string switchValueLine(const char* name, std::string_view value, std::string_view reason,
                            std::string_view used);
// Prints that line on standard output (flushed), once per switch name for
// the process; false when the switch has had its line already.
bool reportSwitchValue(const char* name, std::string_view value, std::string_view reason, std::string_view used);

// A switch that holds a whole number from 0 to `most`: its value, or
// `fallback` when it is unset. Any other value is named once ("not a whole
// number of 0 or more", then `used`) and gives `fallback`.
int64_t envCount(const char* name, int64_t fallback, std::string_view used, int64_t most = INT64_MAX);
// A switch that holds a number of seconds of 0 or more, read and refused in
// the same way ("not a number of seconds of 0 or more").
double envSeconds(const char* name, double fallback, std::string_view used);

// The parsers applied to a switch's value; empty when the switch is unset.
std::optional<int64_t> envInteger(const char* name);
std::optional<uint64_t> envHex(const char* name);
std::optional<double> envDecimal(const char* name);

}  // namespace platform
