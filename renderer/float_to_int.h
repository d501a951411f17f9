#pragma once
// The one conversion from a floating-point value to an integer that every GS
// drawer uses. A plain C++ cast of a value outside the target's range (or of
// a NaN) is undefined behaviour; this conversion is defined for every input:
//   - the value is truncated toward zero (-0.5 gives 0, -1.9 gives -1);
//   - a result below the range gives its lowest value, above it its highest
//     (so +inf and -inf give the two ends);
//   - NaN gives 0, or the end of the range nearest to 0 when 0 is outside it.
// Floats widen to double exactly, so a float argument converts the same way.

#include <cstdint>
#include <limits>
#include <type_traits>

namespace gs_detail {

// Truncation toward zero into the whole signed 64-bit range. Both ends of the
// range are powers of two and therefore exact as doubles: every double strictly
// between them truncates to a value that fits.
constexpr int64_t truncToInt64(double value) {
    constexpr double kTwo63 = 9223372036854775808.0;
    if (value != value) return 0;
    if (value >= kTwo63) return std::numeric_limits<int64_t>::max();
    if (value <= -kTwo63) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(value);
}

}  // namespace gs_detail

// Truncates toward zero and saturates into [lo, hi] (by default the whole
// range of Int). Int is any integer type of at most 32 bits, or int64_t.
template <typename Int>
constexpr Int truncSaturate(double value, Int lo = std::numeric_limits<Int>::min(),
                            Int hi = std::numeric_limits<Int>::max()) {
    static_assert(std::is_integral_v<Int> && (sizeof(Int) <= 4 || std::is_same_v<Int, int64_t>),
                  "truncSaturate converts to integers of at most 32 bits or to int64_t");
    const int64_t low = static_cast<int64_t>(lo);
    const int64_t high = static_cast<int64_t>(hi);
    int64_t whole = gs_detail::truncToInt64(value);
    if (whole < low) whole = low;
    if (whole > high) whole = high;
    return static_cast<Int>(whole);
}

// The 8-bit channel form used for colours and fog: truncated, clamped to 0-255.
// The same result as truncSaturate<uint8_t>, with two comparisons for the
// drawers' inner loops (a NaN fails the first).
constexpr uint8_t truncToChannel(double value) {
    if (!(value >= 0.0)) return 0;
    if (value >= 256.0) return 255;
    return static_cast<uint8_t>(static_cast<int32_t>(value));
}
