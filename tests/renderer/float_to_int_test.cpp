/*
 * Pins down how truncSaturate and truncToChannel turn floating-point values into integers: the
 * fraction is dropped toward zero, values out of range stop at the nearest end, and NaN gives 0
 * when the range holds 0. Tables cover the edges of each target type, and a sweep holds the
 * channel form to the general one.
 */
#include "renderer/float_to_int.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
// 2^31 is exact as a double and is the first whole number above INT32_MAX.
constexpr double kTwo31 = 2147483648.0;

TEST(GSFloatToInt, SignedThirtyTwoBitTable) {
    struct Case {
        double value;
        int32_t expected;
    };
    // Values within one of a limit are truncated before they could overflow: 2^31 - 0.5 becomes
    // 2147483647, and -2^31 + 0.5 becomes -2147483647.
    const Case cases[] = {
        {kNaN, 0},
        {-kNaN, 0},
        {kInf, INT32_MAX},
        {-kInf, INT32_MIN},
        {kTwo31, INT32_MAX},
        {-kTwo31, INT32_MIN},
        {-kTwo31 - 1.0, INT32_MIN},
        {-kTwo31 + 0.5, -2147483647},
        {kTwo31 - 64.0, 2147483584},
        {kTwo31 - 0.5, INT32_MAX},
        {-0.5, 0},
        {-1.9, -1},
        {1.9, 1},
        {-0.0, 0},
        {1e300, INT32_MAX},
        {-1e300, INT32_MIN},
    };
    for (const Case& c : cases) EXPECT_EQ(truncSaturate<int32_t>(c.value), c.expected) << c.value;
}

// 2^31 - 64 has no float of its own: as a float it rounds up to 2^31, which
// must saturate rather than wrap to INT32_MIN.
TEST(GSFloatToInt, FloatArgumentsConvertAfterExactWidening) {
    EXPECT_EQ(truncSaturate<int32_t>(2147483584.0f), INT32_MAX);
    // Floats just below 2^31 are 128 apart, so 2^31 - 128 is the largest that still fits.
    EXPECT_EQ(truncSaturate<int32_t>(2147483520.0f), 2147483520);
    EXPECT_EQ(truncSaturate<int32_t>(std::numeric_limits<float>::quiet_NaN()), 0);
    EXPECT_EQ(truncSaturate<int32_t>(-std::numeric_limits<float>::infinity()), INT32_MIN);
}

TEST(GSFloatToInt, OtherTargetsAndRanges) {
    struct Case {
        double value;
        int64_t asInt64;
        uint32_t asUint32;
        uint16_t asUint16;
        uint8_t asChannel;
    };
    // The last row is 2^63 - 1024, the largest double below 2^63, which must convert exactly.
    const Case cases[] = {
        {kNaN, 0, 0, 0, 0},
        {kInf, INT64_MAX, UINT32_MAX, 65535, 255},
        {-kInf, INT64_MIN, 0, 0, 0},
        {-0.5, 0, 0, 0, 0},
        {255.99, 255, 255, 255, 255},
        {256.0, 256, 256, 256, 255},
        {65535.9, 65535, 65535, 65535, 255},
        {65536.0, 65536, 65536, 65535, 255},
        {4294967295.75, 4294967295, UINT32_MAX, 65535, 255},
        {4294967296.0, 4294967296, UINT32_MAX, 65535, 255},
        {9223372036854775808.0, INT64_MAX, UINT32_MAX, 65535, 255},
        {-9223372036854775808.0, INT64_MIN, 0, 0, 0},
        {9223372036854774784.0, 9223372036854774784, UINT32_MAX, 65535, 255},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(truncSaturate<int64_t>(c.value), c.asInt64) << c.value;
        EXPECT_EQ(truncSaturate<uint32_t>(c.value), c.asUint32) << c.value;
        EXPECT_EQ(truncSaturate<uint16_t>(c.value), c.asUint16) << c.value;
        EXPECT_EQ(truncToChannel(c.value), c.asChannel) << c.value;
    }
}

TEST(GSFloatToInt, ChannelFormEqualsTheSaturatingForm) {
    // The step 0.125 is exact in binary, so the sweep gathers no error and lands on 0, 255 and 256
    // themselves.
    for (double v = -300.0; v <= 300.0; v += 0.125) ASSERT_EQ(truncToChannel(v), truncSaturate<uint8_t>(v)) << v;
    for (const double v : {kNaN, kInf, -kInf, 255.9999999, 256.0, -0.0, 1e-300}) {
        EXPECT_EQ(truncToChannel(v), truncSaturate<uint8_t>(v)) << v;
    }
}

// Truncation comes with the clamp to a caller's range: -3.7 in [-2, 2] gives -2.
TEST(GSFloatToInt, NaNTakesTheRangeEndNearestZero) {
    EXPECT_EQ(truncSaturate<int32_t>(kNaN, 10, 20), 10);
    EXPECT_EQ(truncSaturate<int32_t>(kNaN, -20, -10), -10);
    EXPECT_EQ(truncSaturate<int32_t>(-3.7, -2, 2), -2);
    EXPECT_EQ(truncSaturate<int32_t>(1.5, -2, 2), 1);
}

// The conversion is usable where a constant is needed.
static_assert(truncSaturate<int32_t>(-2.5) == -2);
static_assert(truncToChannel(300.0) == 255);

}  // namespace
