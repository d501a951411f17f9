#pragma once
// The flag-setting write of the upper arithmetic: each written lane is judged
// again in extended precision, which gives its MAC nibble and fixes its value
// (signed zero on underflow, signed maximum on overflow); multiply-accumulate
// forms also judge the product alone for the sticky bits.

#include <cstdint>

#include "vu/vu_float_rules.h"

struct VuCore;

enum class VuFmacKind : uint8_t { Add, Sub, Mul, Madd, Msub };

// Clamped operands of one operation, lane by lane: the result is
// a + b, a - b, a * b, acc + a * b or acc - a * b. With crossedW (OPMSUB and
// OPMULA) lane w is exactly zero, though its product still counts for the
// sticky bits of OPMSUB.
struct VuFmacOperands {
    VuFmacKind kind = VuFmacKind::Add;
    float a[4] = {};
    float b[4] = {};
    float acc[4] = {};
    bool crossedW = false;
    bool productSticky = false;  // MADD, MSUB and OPMSUB forms
};

// The single-precision result of one lane, product rounded before the add.
float singleLaneValue(const VuFmacOperands& ops, int lane);
// The lane's exact value in extended precision, rounded once.
long double exactLaneValue(const VuFmacOperands& ops, int lane);
// Settles the lanes of mask: their nibbles, and the result with its fixes.
void settleFmacLanes(const VuFmacOperands& ops, uint8_t mask, VuVector& result, uint8_t nibbles[4]);
// The OR of the nibbles of the exact products of the written lanes.
uint32_t productStickyFlags(const VuFmacOperands& ops, uint8_t mask);
// The whole flag-setting write into VF[fd] or into ACC; nothing with mask 0.
void writeFmacResult(VuCore& core, uint32_t fd, const VuFmacOperands& ops, uint8_t mask);
void writeAccResult(VuCore& core, const VuFmacOperands& ops, uint8_t mask);
