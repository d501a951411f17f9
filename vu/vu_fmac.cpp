/*
 * Computes each written lane of an add, multiply or multiply-accumulate twice: in single precision
 * for the value to store, and in extended precision to decide the lane's flags. When the extended
 * value is zero or out of float range, a fixed pattern replaces the single one. The two write
 * functions share one helper, which settles the lanes and enqueues their flags with the product's
 * sticky bits; they differ only in whether the lanes end in a VF register or in ACC.
 */
#include "vu/vu_fmac.h"

#include <bit>
#include <cmath>
#include <limits>

#include "vu/vu_core.h"

namespace {

constexpr long double kLargestFinite = std::numeric_limits<float>::max();  // 0x7F7FFFFF
constexpr long double kSmallestNormal = std::numeric_limits<float>::min();  // 2^-126

uint32_t signedZero(bool negative) { return negative ? kVuSignBit : 0u; }
uint32_t signedMaximum(bool negative) { return (negative ? kVuSignBit : 0u) | kVuMaxMagnitude; }

// The nibble of an exact value, and the lane's fixed pattern when it needs one.
// Kept in the caller, with the lane values below, so that the extended value
// stays in its register: settling is on the fast path's way for every lane
// out of range.
[[gnu::always_inline]] inline uint8_t judge(long double exact, uint32_t& pattern) {
    const bool negative = std::signbit(exact);
    uint8_t nibble = negative ? kVuFlagS : 0;
    const long double magnitude = std::fabs(exact);
    // The pattern is replaced only in the three branches below; an in-range lane keeps the
    // single-precision bits passed in. For example, 2^-70 * 2^-70 = 2^-140 is nonzero but below
    // 2^-126, so it becomes +0 with U|Z = 5.
    if (exact == 0) {
        pattern = signedZero(negative);
        nibble |= kVuFlagZ;
    } else if (magnitude > kLargestFinite) {
        pattern = signedMaximum(negative);
        nibble |= kVuFlagO;
    } else if (magnitude < kSmallestNormal) {
        pattern = signedZero(negative);
        nibble |= kVuFlagU | kVuFlagZ;
    }
    return nibble;
}

[[gnu::always_inline]] inline float singleLane(const VuFmacOperands& ops, int lane) {
    if (ops.crossedW && lane == 3) return 0.0f;
    const float a = ops.a[lane];
    const float b = ops.b[lane];
    switch (ops.kind) {
        case VuFmacKind::Add: return a + b;
        case VuFmacKind::Sub: return a - b;
        case VuFmacKind::Mul: return a * b;
        case VuFmacKind::Madd: {
            // The named float makes the product round to single before the accumulator is added,
            // unlike exactLane, which rounds once.
            const float product = a * b;
            return ops.acc[lane] + product;
        }
        case VuFmacKind::Msub: {
            const float product = a * b;
            return ops.acc[lane] - product;
        }
    }
    return 0.0f;
}

[[gnu::always_inline]] inline long double exactLane(const VuFmacOperands& ops, int lane) {
    if (ops.crossedW && lane == 3) return 0.0L;
    const long double a = ops.a[lane];
    const long double b = ops.b[lane];
    const long double acc = ops.acc[lane];
    switch (ops.kind) {
        case VuFmacKind::Add: return a + b;
        case VuFmacKind::Sub: return a - b;
        case VuFmacKind::Mul: return a * b;
        case VuFmacKind::Madd: return acc + a * b;  // the 48-bit product is exact; one rounding
        case VuFmacKind::Msub: return acc - a * b;
    }
    return 0.0L;
}

}  // namespace

float singleLaneValue(const VuFmacOperands& ops, int lane) { return singleLane(ops, lane); }

long double exactLaneValue(const VuFmacOperands& ops, int lane) { return exactLane(ops, lane); }

void settleFmacLanes(const VuFmacOperands& ops, uint8_t mask, VuVector& result, uint8_t nibbles[4]) {
    for (int lane = 0; lane < 4; ++lane) {
        nibbles[lane] = 0;
        if (!(mask & vuLaneBit(lane))) continue;
        uint32_t pattern = std::bit_cast<uint32_t>(singleLane(ops, lane));
        nibbles[lane] = judge(exactLane(ops, lane), pattern);
        result.u[lane] = pattern;
    }
}

uint32_t productStickyFlags(const VuFmacOperands& ops, uint8_t mask) {
    // The sum can hide what the product did: with acc = 1 and a = b = 2^-70 the lane itself is in
    // range with nibble 0, yet the product alone gives U|Z.
    if (!ops.productSticky) return 0;
    uint32_t sticky = 0;
    for (int lane = 0; lane < 4; ++lane) {
        if (!(mask & vuLaneBit(lane))) continue;
        uint32_t unused = 0;
        sticky |= judge(static_cast<long double>(ops.a[lane]) * static_cast<long double>(ops.b[lane]), unused);
    }
    return sticky;
}

namespace {

bool settleAndEnqueue(VuCore& core, const VuFmacOperands& ops, uint8_t mask, VuVector& result) {
    // Bits above the four lanes are dropped first, so a mask such as 0x10 counts as empty: no
    // flags are enqueued, and false tells the caller to write nothing.
    mask &= 0xF;
    if (mask == 0) return false;
    uint8_t nibbles[4];
    settleFmacLanes(ops, mask, result, nibbles);
    core.enqueueFmacFlags(nibbles, mask, productStickyFlags(ops, mask));
    return true;
}

}  // namespace

void writeFmacResult(VuCore& core, uint32_t fd, const VuFmacOperands& ops, uint8_t mask) {
    VuVector result{};
    if (settleAndEnqueue(core, ops, mask, result)) core.writeVfLanes(fd, result, mask);
}

void writeAccResult(VuCore& core, const VuFmacOperands& ops, uint8_t mask) {
    VuVector result{};
    if (!settleAndEnqueue(core, ops, mask, result)) return;
    for (int lane = 0; lane < 4; ++lane) {
        // Lanes outside the mask keep their old ACC value; in result they are just the initial
        // zeros.
        if (mask & vuLaneBit(lane)) core.acc.u[lane] = result.u[lane];
    }
}
