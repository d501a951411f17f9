// The upper instructions of the exact interpreter. Every operand (the lanes
// of fs, ft and ACC, Q and I) is read through the float rule once, before the
// operation is chosen; the registers themselves are left alone.

#include <bit>
#include <cstdint>

#include "vu/vu_core.h"
#include "vu/vu_fmac.h"
#include "vu/vu_interpreter.h"

using namespace vu_fields;

namespace {

// The clamped operands of one upper instruction.
struct UpperOperands {
    // The arrays are indexed by lane with x at 0 and w at 3, the same order as the u array of a
    // VuVector.
    float fs[4], ft[4], acc[4];
    float q, i;
};

// Runs for each upper word before decoding, so fs and ft are read even when the word turns out not
// to use them. ITOF and CLIP need the raw register patterns and go back to the core for them.
UpperOperands clampedOperands(const VuCore& core, uint32_t w) {
    UpperOperands o{};
    for (int lane = 0; lane < 4; ++lane) {
        o.fs[lane] = std::bit_cast<float>(vuClampLane(core.vf[fs(w)], lane));
        o.ft[lane] = std::bit_cast<float>(vuClampLane(core.vf[ft(w)], lane));
        o.acc[lane] = std::bit_cast<float>(vuClampLane(core.acc, lane));
    }
    o.q = std::bit_cast<float>(vuClampFloat(core.q));
    o.i = std::bit_cast<float>(vuClampFloat(core.i));
    return o;
}

// The second operand of the three addressing forms: ft.bc broadcast, Q or I, or ft.
enum class Second : uint8_t { Broadcast, Q, I, Ft };

// Fills all four lanes whatever the dest mask is. For Broadcast the lane comes from bits 1-0 of
// the word: function 0x02 has bc 2, so ft.z is copied to every lane. The second table keeps the
// same two bits as the low end of its number, so this works for the ACC forms too.
void secondOperand(const UpperOperands& o, Second form, uint32_t w, float out[4]) {
    for (int lane = 0; lane < 4; ++lane) {
        switch (form) {
            case Second::Broadcast: out[lane] = o.ft[bc(w)]; break;
            case Second::Q: out[lane] = o.q; break;
            case Second::I: out[lane] = o.i; break;
            case Second::Ft: out[lane] = o.ft[lane]; break;
        }
    }
}

// Builds the input for writeFmacResult and writeAccResult. Lanes outside the dest mask are filled
// as well; the mask goes separately to the writer.
VuFmacOperands fmacOperands(const UpperOperands& o, VuFmacKind kind, Second form, uint32_t w) {
    VuFmacOperands ops;
    ops.kind = kind;
    for (int lane = 0; lane < 4; ++lane) {
        ops.a[lane] = o.fs[lane];
        ops.acc[lane] = o.acc[lane];
    }
    secondOperand(o, form, w, ops.b);
    // Set only for the kinds that combine the product with ACC; Add, Sub and Mul leave it false.
    ops.productSticky = kind == VuFmacKind::Madd || kind == VuFmacKind::Msub;
    return ops;
}

// OPMSUB and OPMULA: x = fs.y * ft.z, y = fs.z * ft.x, z = fs.x * ft.y; w is 0.
VuFmacOperands crossedOperands(const UpperOperands& o, VuFmacKind kind) {
    static constexpr int kFsLane[4] = {1, 2, 0, 3};
    static constexpr int kFtLane[4] = {2, 0, 1, 3};
    VuFmacOperands ops;
    ops.kind = kind;
    // Lane 3 of both tables still loads fs.w and ft.w, so this flag is the only sign in the
    // operands that w is not an ordinary product.
    ops.crossedW = true;
    ops.productSticky = kind == VuFmacKind::Msub;
    for (int lane = 0; lane < 4; ++lane) {
        ops.a[lane] = o.fs[kFsLane[lane]];
        ops.b[lane] = o.ft[kFtLane[lane]];
        ops.acc[lane] = o.acc[lane];
    }
    return ops;
}

// MAX and MINI: on a tie (+0 against -0 included) the second operand is taken.
void minMax(VuCore& core, const UpperOperands& o, Second form, uint32_t w, bool takeMax) {
    float second[4];
    secondOperand(o, form, w, second);
    VuVector result{};
    for (int lane = 0; lane < 4; ++lane) {
        const float a = o.fs[lane];
        const float b = second[lane];
        // The comparison sees clamped values and the clamped pattern is what gets stored. The
        // result goes straight to the lanes of fd without passing through the FMAC writers.
        const float chosen = takeMax ? (a > b ? a : b) : (a < b ? a : b);
        result.u[lane] = std::bit_cast<uint32_t>(chosen);
    }
    core.writeVfLanes(fd(w), result, static_cast<uint8_t>(dest(w)));
}

// Reads the raw bits of fs, since they hold an integer: -1 is 0xFFFFFFFF, which as a float would
// be a NaN pattern and must not go through the float rule. With scaleIndex 1 the integer 24
// becomes 24 / 16 = 1.5. The result is built in full before the write, so fs and ft may be the
// same register.
void itof(VuCore& core, const VuCore& source, uint32_t w, int scaleIndex) {
    static constexpr float kScale[4] = {1.0f, 1.0f / 16.0f, 1.0f / 4096.0f, 1.0f / 32768.0f};
    VuVector result{};
    for (int lane = 0; lane < 4; ++lane) {
        const int32_t integer = static_cast<int32_t>(source.vf[fs(w)].u[lane]);
        // This is the only step that can round, for integers needing more than 24 significant
        // bits, such as 16777217. The scales are powers of two, so the multiplication after it is
        // exact.
        const float converted = static_cast<float>(integer);
        result.u[lane] = std::bit_cast<uint32_t>(converted * kScale[scaleIndex]);
    }
    core.writeVfLanes(ft(w), result, static_cast<uint8_t>(dest(w)));
}

// The reverse of itof, but from the clamped operands, as the source is a float here. With
// scaleIndex 1, 1.5 becomes 24; -1.75 with scaleIndex 0 becomes -1.
void ftoi(VuCore& core, const UpperOperands& o, uint32_t w, int scaleIndex) {
    static constexpr double kScale[4] = {1.0, 16.0, 4096.0, 32768.0};
    VuVector result{};
    for (int lane = 0; lane < 4; ++lane) {
        // A float times a power of two fits a double exactly, so the range tests and the
        // truncation below see the true product.
        const double scaled = static_cast<double>(o.fs[lane]) * kScale[scaleIndex];
        int32_t integer;
        // The limits must be tested before the cast, because converting an out-of-range double to
        // int32_t is undefined in C++. An input of 2147483648.0 gives INT32_MAX.
        if (scaled >= 2147483647.0) {
            integer = INT32_MAX;
        } else if (scaled <= -2147483648.0) {
            integer = INT32_MIN;
        } else {
            integer = static_cast<int32_t>(scaled);  // truncated toward zero
        }
        result.u[lane] = static_cast<uint32_t>(integer);
    }
    core.writeVfLanes(ft(w), result, static_cast<uint8_t>(dest(w)));
}

// Clears the sign after clamping, so the stored lane is the magnitude of the clamped value, not of
// the raw pattern. The target is ft, as in the conversions.
void absolute(VuCore& core, const UpperOperands& o, uint32_t w) {
    VuVector result{};
    for (int lane = 0; lane < 4; ++lane) result.u[lane] = std::bit_cast<uint32_t>(o.fs[lane]) & ~kVuSignBit;
    core.writeVfLanes(ft(w), result, static_cast<uint8_t>(dest(w)));
}

// CLIP judges the raw patterns of fs.xyz against |ft.w|, with signed compares.
void clip(VuCore& core, uint32_t w) {
    const VuVector& source = core.vf[fs(w)];
    const uint32_t wPattern = core.vf[ft(w)].u[3];
    // With an exponent of 0 in ft.w the bound is the largest pattern that still has exponent 0, so
    // an fs lane whose own exponent is 0 never counts as outside, whatever its mantissa.
    const int32_t bound = static_cast<int32_t>(vuExponent(wPattern) == 0 ? 0x007FFFFFu : wPattern & ~kVuSignBit);
    uint32_t judgement = 0;
    for (int lane = 0; lane < 3; ++lane) {
        const uint32_t pattern = source.u[lane];
        // Each lane owns two bits, the lower for above +|w| and the upper for below -|w|. A
        // negative float is a negative integer and cannot pass the first test; flipping its sign
        // bit lets the second test judge its magnitude. With ft.w = 1.0 (0x3F800000) and fs.y =
        // -2.0 (0xC0000000), the flipped 0x40000000 exceeds the bound and sets 2 << 2 = 8.
        if (static_cast<int32_t>(pattern) > bound) judgement |= 1u << (2 * lane);
        if (static_cast<int32_t>(pattern ^ kVuSignBit) > bound) judgement |= 2u << (2 * lane);
    }
    core.enqueueClip(judgement);
}

// The arithmetic of the first table and of the ACC forms share these groups.
struct ArithmeticForm {
    VuFmacKind kind;
    Second second;
};

// Functions 0x00-0x2F that set flags, by function: the kind and the second operand.
bool firstTableArithmetic(uint32_t function, ArithmeticForm& form) {
    // Four kinds of four functions each: bits 3-2 choose the kind and bits 1-0 stay in the word as
    // the broadcast lane. Function 0x0D gives kind 3, Msub, with ft.y.
    if (function < 0x10) {
        static constexpr VuFmacKind kKinds[4] = {VuFmacKind::Add, VuFmacKind::Sub, VuFmacKind::Madd, VuFmacKind::Msub};
        form = {kKinds[function >> 2], Second::Broadcast};
        return true;
    }
    if (function >= 0x18 && function < 0x1C) {
        form = {VuFmacKind::Mul, Second::Broadcast};
        return true;
    }
    switch (function) {
        case 0x1C: form = {VuFmacKind::Mul, Second::Q}; return true;
        case 0x1E: form = {VuFmacKind::Mul, Second::I}; return true;
        case 0x20: form = {VuFmacKind::Add, Second::Q}; return true;
        case 0x21: form = {VuFmacKind::Madd, Second::Q}; return true;
        case 0x22: form = {VuFmacKind::Add, Second::I}; return true;
        case 0x23: form = {VuFmacKind::Madd, Second::I}; return true;
        case 0x24: form = {VuFmacKind::Sub, Second::Q}; return true;
        case 0x25: form = {VuFmacKind::Msub, Second::Q}; return true;
        case 0x26: form = {VuFmacKind::Sub, Second::I}; return true;
        case 0x27: form = {VuFmacKind::Msub, Second::I}; return true;
        case 0x28: form = {VuFmacKind::Add, Second::Ft}; return true;
        case 0x29: form = {VuFmacKind::Madd, Second::Ft}; return true;
        case 0x2A: form = {VuFmacKind::Mul, Second::Ft}; return true;
        case 0x2C: form = {VuFmacKind::Sub, Second::Ft}; return true;
        case 0x2D: form = {VuFmacKind::Msub, Second::Ft}; return true;
        // The form is left untouched. In the range below 0x30 this covers the MAX and MINI
        // functions and 0x2E, which executeVuUpper picks up in its own switch.
        default: return false;
    }
}

// The number takes up bits 10-6, where the first table keeps fd, so results here go to ACC or ft
// instead. Bits 10-6 of 7 with bits 1-0 of 1 give 7 * 4 + 1 = 0x1D, the absolute value.
void executeSecondTable(VuCore& core, const UpperOperands& o, uint32_t w) {
    const uint32_t n = special(w);
    const uint8_t mask = static_cast<uint8_t>(dest(w));
    ArithmeticForm form{};
    // The ACC forms use the numbers of the first table's functions.
    if (n < 0x10 || (n >= 0x18 && n < 0x1D) || n == 0x1E || (n >= 0x20 && n <= 0x2A) || n == 0x2C || n == 0x2D) {
        // The return value can be ignored because the condition above admits only numbers that
        // have an entry. The two must change together: a number let through without an entry would
        // run with the zeroed form.
        firstTableArithmetic(n, form);
        writeAccResult(core, fmacOperands(o, form.kind, form.second, w), mask);
        return;
    }
    // The offset from 0x10 is the scale index, so 0x12 multiplies by 1/4096.
    if (n >= 0x10 && n < 0x14) return itof(core, core, w, static_cast<int>(n - 0x10));
    if (n >= 0x14 && n < 0x18) return ftoi(core, o, w, static_cast<int>(n - 0x14));
    switch (n) {
        case 0x1D: return absolute(core, o, w);
        case 0x1F: return clip(core, w);
        case 0x2E: return writeAccResult(core, crossedOperands(o, VuFmacKind::Mul), mask);
        case 0x2F:
        case 0x30: return;  // NOP, and the empty number that acts like it
        default: core.reportReservedInstruction(true, w);
    }
}

}  // namespace

void executeVuUpper(VuCore& core, uint32_t w) {
    // Stored before anything else, so the word is already in the core when a write or a report
    // below runs.
    core.currentUpper = w;
    const UpperOperands o = clampedOperands(core, w);
    const uint32_t op = function(w);
    // Functions 0x3C-0x3F all lead to the second table; their low two bits are part of its number,
    // not separate operations.
    if (op >= 0x3C) return executeSecondTable(core, o, w);
    if (op >= 0x30) return core.reportReservedInstruction(true, w);
    ArithmeticForm form{};
    if (firstTableArithmetic(op, form)) {
        return writeFmacResult(core, fd(w), fmacOperands(o, form.kind, form.second, w), static_cast<uint8_t>(dest(w)));
    }
    switch (op) {
        case 0x10: case 0x11: case 0x12: case 0x13: return minMax(core, o, Second::Broadcast, w, true);
        case 0x14: case 0x15: case 0x16: case 0x17: return minMax(core, o, Second::Broadcast, w, false);
        case 0x1D: return minMax(core, o, Second::I, w, true);
        case 0x1F: return minMax(core, o, Second::I, w, false);
        case 0x2B: return minMax(core, o, Second::Ft, w, true);
        case 0x2E: return writeFmacResult(core, fd(w), crossedOperands(o, VuFmacKind::Msub), static_cast<uint8_t>(dest(w)));
        case 0x2F: return minMax(core, o, Second::Ft, w, false);
        default: return core.reportReservedInstruction(true, w);
    }
}
