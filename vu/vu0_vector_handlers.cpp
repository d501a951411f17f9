// The VU0 math library's vector routines: lane arithmetic, scaling, copies,
// conversions, products and the normalisation. Each reads its operands whole,
// computes in IEEE single precision and writes its result, then v0 = 0.

#include <cmath>

#include "vu/vu0_handlers.h"
#include "vu/vu0_math.h"

namespace ps2_stubs {

using namespace vu0_math;

namespace {

// The frame of a handler of the form out = f(u, v) lane by lane.
template <typename Lane>
void laneByLane(uint8_t* rdram, R5900Context* ctx, Lane lane) {
    // v0 is cleared ahead of the checks, so a call that returns early for a null rdram or an
    // unreadable operand still leaves 0 there and writes nothing.
    ctx->setV0(0);
    if (rdram == nullptr) return;
    Vu0Vector u, v;
    // Both operands sit in locals before anything is written, so the output address may equal or
    // overlap either input without changing the result.
    if (!readOperand(rdram, argument(ctx, 1), u) || !readOperand(rdram, argument(ctx, 2), v)) return;
    Vu0Vector out;
    // The lane number is passed along so that a lambda can treat w (lane 3) differently, as
    // sceVu0InterVectorXYZ does.
    for (int l = 0; l < 4; ++l) out.v[l] = lane(u.v[l], v.v[l], l);
    writeOperand(rdram, argument(ctx, 0), out);
}

// The frame of out = f(v) for one vector at a1.
template <typename Lanes>
void ofOneVector(uint8_t* rdram, R5900Context* ctx, Lanes lanes) {
    ctx->setV0(0);
    if (rdram == nullptr) return;
    Vu0Vector v;
    if (!readOperand(rdram, argument(ctx, 1), v)) return;
    writeOperand(rdram, argument(ctx, 0), lanes(v));
}

// v * s in the lanes of `count` (3: w is kept).
Vu0Vector scaled(const Vu0Vector& v, float s, int count) {
    // Starting from a copy is what keeps the lanes from `count` upward: with count 3, w goes
    // through bit for bit, with no multiplication.
    Vu0Vector out = v;
    for (int l = 0; l < count; ++l) out.v[l] = v.v[l] * s;
    return out;
}

// Integer lanes converted to float (ties to even) and scaled.
void integersToFloats(uint8_t* rdram, R5900Context* ctx, float scale) {
    ctx->setV0(0);
    if (rdram == nullptr) return;
    int32_t in[4];
    if (!readOperand(rdram, argument(ctx, 1), in)) return;
    Vu0Vector out;
    // A float holds 24 significant bits, so larger integers are rounded here: 16777217 becomes
    // 16777216. The scales passed in are powers of two, so the multiplication adds no rounding of
    // its own.
    for (int l = 0; l < 4; ++l) out.v[l] = static_cast<float>(in[l]) * scale;
    writeOperand(rdram, argument(ctx, 0), out);
}

// Float lanes scaled, then converted by the float-to-integer rule.
void floatsToIntegers(uint8_t* rdram, R5900Context* ctx, float scale, bool scaleFirst) {
    ctx->setV0(0);
    if (rdram == nullptr) return;
    Vu0Vector v;
    if (!readOperand(rdram, argument(ctx, 1), v)) return;
    int32_t out[4];
    // With scaleFirst false the lane reaches floatToInteger untouched instead of being multiplied
    // by 1. The scaling has to come before the conversion, which would otherwise have dropped the
    // fraction bits it is meant to keep.
    for (int l = 0; l < 4; ++l) out[l] = floatToInteger(scaleFirst ? v.v[l] * scale : v.v[l]);
    writeOperand(rdram, argument(ctx, 0), out);
}

}  // namespace

void sceVu0AddVector(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
    laneByLane(rdram, ctx, [](float a, float b, int) { return a + b; });
}

void sceVu0SubVector(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
    laneByLane(rdram, ctx, [](float a, float b, int) { return a - b; });
}

void sceVu0MulVector(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
    laneByLane(rdram, ctx, [](float a, float b, int) { return a * b; });
}

void sceVu0InterVector(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
    const float t = floatArgument(ctx, 0);
    const float rest = 1.0f - t;
    // t is the weight of the vector at a1, the rest that of the one at a2: t = 0.25 with lanes 8
    // and 4 gives 8 * 0.25 + 4 * 0.75 = 5. t is not clamped, so t = 2 extrapolates to 2u - v.
    laneByLane(rdram, ctx, [t, rest](float u, float v, int) { return u * t + v * rest; });
}

void sceVu0InterVectorXYZ(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
    const float t = floatArgument(ctx, 0);
    const float rest = 1.0f - t;
    // w is taken from the vector at a1 unblended, whatever t is.
    laneByLane(rdram, ctx, [t, rest](float u, float v, int l) { return l == 3 ? u : u * t + v * rest; });
}

void sceVu0ScaleVector(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
    // A zero f12 means the scale came in a2: as a float, or else as an unsigned integer.
    float s = floatArgument(ctx, 0);
    // Minus zero also passes this test. With f12 at zero and 0x40000000 in a2, the scale becomes
    // 2.0.
    if (s == 0.0f) {
        const uint32_t bits = argument(ctx, 2);
        s = floatOfBits(bits);
        if (s == 0.0f) s = static_cast<float>(bits);
    }
    ofOneVector(rdram, ctx, [s](const Vu0Vector& v) { return scaled(v, s, 4); });
}

void sceVu0ScaleVectorXYZ(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
    // Only f12 is looked at here; unlike in sceVu0ScaleVector, a zero is used as the scale and a2
    // is not consulted.
    const float s = floatArgument(ctx, 0);
    ofOneVector(rdram, ctx, [s](const Vu0Vector& v) { return scaled(v, s, 3); });
}

void sceVu0DivVector(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
    // The divisor becomes a factor once and the lanes are multiplied by it, so a lane can differ
    // in its last bit from a true division.
    const float r = reciprocalOrZero(floatArgument(ctx, 0));
    ofOneVector(rdram, ctx, [r](const Vu0Vector& v) { return scaled(v, r, 4); });
}

void sceVu0DivVectorXYZ(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
    const float r = reciprocalOrZero(floatArgument(ctx, 0));
    ofOneVector(rdram, ctx, [r](const Vu0Vector& v) { return scaled(v, r, 3); });
}

void sceVu0ClampVector(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
    const float lo = floatArgument(ctx, 0);
    const float hi = floatArgument(ctx, 1);
    ofOneVector(rdram, ctx, [lo, hi](const Vu0Vector& v) {
        Vu0Vector out;
        for (int l = 0; l < 4; ++l) {
            // The lower bound is applied first and the upper one last, so if lo is above hi every
            // ordinary lane ends as hi. Both comparisons are false for a NaN lane, which therefore
            // passes through unchanged. With bounds 0 and 1, a lane of 1.5 stays 1.5 here and
            // becomes 1 on the next line.
            const float t = lo > v.v[l] ? lo : v.v[l];
            out.v[l] = hi < t ? hi : t;
        }
        return out;
    });
}

void sceVu0CopyVector(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
    ofOneVector(rdram, ctx, [](const Vu0Vector& v) { return v; });
}

void sceVu0CopyVectorXYZ(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
    ctx->setV0(0);
    if (rdram == nullptr) return;
    const uint32_t out = argument(ctx, 0);
    const uint32_t in = argument(ctx, 1);
    // Both 12-byte blocks are checked before anything moves; then z goes
    // first and x, y follow as one 8-byte unit, so an overlap sees z written.
    uint8_t* source = guest_range::guestRangeToHost(rdram, in, 12);
    // Only 12 bytes are resolved and written, so the target's w keeps its old value.
    uint8_t* target = guest_range::guestRangeToHost(rdram, out, 12);
    if (source == nullptr || target == nullptr) return;
    uint32_t z;
    std::memcpy(&z, source + 8, 4);
    std::memcpy(target + 8, &z, 4);
    uint64_t xy;
    // x and y are read after z was stored, and the order shows when the blocks overlap. With 1, 2,
    // 3 at the source and the target 8 bytes below it, z lands on the source's x, so this reads 3,
    // 2 and the target ends as 3, 2, 3.
    std::memcpy(&xy, source, 8);
    std::memcpy(target, &xy, 8);
}

void sceVu0FTOI0Vector(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) { floatsToIntegers(rdram, ctx, 1.0f, false); }
// The result has four fraction bits: 1.5 * 16 converts to 24.
void sceVu0FTOI4Vector(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) { floatsToIntegers(rdram, ctx, 16.0f, true); }
void sceVu0ITOF0Vector(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) { integersToFloats(rdram, ctx, 1.0f); }
// The inverse scale of sceVu0FTOI4Vector: 24 * 0.0625 gives back 1.5.
void sceVu0ITOF4Vector(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) { integersToFloats(rdram, ctx, 0.0625f); }
void sceVu0ITOF12Vector(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
    // Twelve fraction bits: 6144 / 4096 gives 1.5.
    integersToFloats(rdram, ctx, 1.0f / 4096.0f);
}

void sceVu0InnerProduct(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
    // This routine returns its result in f0 as well as v0, so both are cleared before the early
    // returns.
    ctx->fpr[0] = 0;
    ctx->setV0(0);
    if (rdram == nullptr) return;
    Vu0Vector u, v;
    if (!readOperand(rdram, argument(ctx, 0), u) || !readOperand(rdram, argument(ctx, 1), v)) return;
    // The brackets fix the order of the additions, since float addition is not associative.
    // Products of 1e8, 1, -1e8 and 0 sum to 0 this way, because the 1 is lost in the first
    // addition; adding 1e8 and -1e8 first would give 1.
    const float dot = ((u.v[0] * v.v[0] + u.v[1] * v.v[1]) + u.v[2] * v.v[2]) + u.v[3] * v.v[3];
    ctx->fpr[0] = bitsOfFloat(dot);
    // v0 receives the bit pattern of the float, not its value as an integer: a product of 1.0
    // arrives as 0x3F800000.
    ctx->setV0Signed(static_cast<int32_t>(bitsOfFloat(dot)));
}

void sceVu0OuterProduct(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
    ctx->setV0(0);
    if (rdram == nullptr) return;
    Vu0Vector u, v;
    if (!readOperand(rdram, argument(ctx, 1), u) || !readOperand(rdram, argument(ctx, 2), v)) return;
    writeOperand(rdram, argument(ctx, 0), crossProduct(u, v, 0.0f));
}

void sceVu0Normalize(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
    ofOneVector(rdram, ctx, [](const Vu0Vector& v) {
        // w counts towards the length and is scaled too, so a caller wanting a 3D normal needs w =
        // 0: (3, 0, 4, 0) has length 5 and becomes about (0.6, 0, 0.8, 0).
        const float length =
            std::sqrt(((v.v[0] * v.v[0] + v.v[1] * v.v[1]) + v.v[2] * v.v[2]) + v.v[3] * v.v[3]);
        // The comparison is negated so that a NaN length also ends here; `length <= 1e-6f` would
        // let it through. Tiny and zero vectors give zeros instead of a division by almost
        // nothing.
        if (!(length > 1e-6f)) return Vu0Vector{{0.0f, 0.0f, 0.0f, 0.0f}};
        return scaled(v, 1.0f / length, 4);
    });
}

void sceVu0ecossin(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
    ctx->setV0(0);
    if (rdram == nullptr) return;
    const float angle = floatArgument(ctx, 0);
    // The angle is in radians; cosine goes to x and sine to y, so an angle of 0 writes (1, 0, 0,
    // 0).
    writeOperand(rdram, argument(ctx, 0), Vu0Vector{{std::cos(angle), std::sin(angle), 0.0f, 0.0f}});
}

}  // namespace ps2_stubs
