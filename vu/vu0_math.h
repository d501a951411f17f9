#pragma once
// Shared pieces of the VU0 math handlers: guest operands read and written as
// whole blocks (each checked over its full extent before any host copy), the
// argument registers, the float-to-integer rule, the length threshold and the
// 4x4 matrix product. All arithmetic is plain IEEE single precision.

#include <cstdint>
#include <cstring>

#include "runtime/guest_range.h"
#include "runtime/r5900_context.h"

namespace ps2_stubs {

struct Vu0Vector {
    float v[4];
};
struct Vu0Matrix {
    float m[4][4];
};

// out = a * b: row r of out is b applied to row r of a, each element summed
// from +0 in the order b[0][c]*a[r][0], b[1][c]*a[r][1], ... . out must be
// distinct from a and b.
void multiplyMatrix(const Vu0Matrix& a, const Vu0Matrix& b, Vu0Matrix& out);

// Failure reports of sceVu0UnitMatrix made so far in the process (at most 8 print).
extern int unitMatrixReportCount;

}  // namespace ps2_stubs

namespace vu0_math {

using ps2_stubs::Vu0Matrix;
using ps2_stubs::Vu0Vector;

// The integer and pointer arguments a0, a1, a2, a3, t0 (low 32 bits), by position.
inline uint32_t argument(const R5900Context* ctx, int position) {
    static constexpr int kRegisters[5] = {kRegA0, kRegA1, kRegA2, kRegA3, kRegT0};
    return ctx->u32(kRegisters[position]);
}

// The float argument f12 + position.
inline float floatArgument(const R5900Context* ctx, int position) {
    float value;
    std::memcpy(&value, &ctx->fpr[12 + position], sizeof(value));
    return value;
}

inline float floatOfBits(uint32_t bits) {
    float value;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

inline uint32_t bitsOfFloat(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

// Reads sizeof(T) bytes at a guest address; false when the range is refused.
template <typename T>
bool readOperand(uint8_t* rdram, uint32_t address, T& out) {
    const uint8_t* host = guest_range::guestRangeToHost(rdram, address, sizeof(T));
    if (host == nullptr) return false;
    std::memcpy(&out, host, sizeof(T));
    return true;
}

// Writes sizeof(T) bytes at a guest address; false when the range is refused.
template <typename T>
bool writeOperand(uint8_t* rdram, uint32_t address, const T& value) {
    uint8_t* host = guest_range::guestRangeToHost(rdram, address, sizeof(T));
    if (host == nullptr) return false;
    std::memcpy(host, &value, sizeof(T));
    return true;
}

// Truncation toward zero; NaN and values outside the signed 32-bit range give 0x80000000.
inline int32_t floatToInteger(float value) {
    if (!(value >= -2147483648.0f && value < 2147483648.0f)) return INT32_MIN;
    return static_cast<int32_t>(value);
}

// 1/L when L > 1e-6, else 0 (NaN included).
inline float lengthScale(float length) { return length > 1e-6f ? 1.0f / length : 0.0f; }

// M applied to v: ((M[0]*v.x + M[1]*v.y) + M[2]*v.z) + M[3]*v.w, lane by lane.
inline Vu0Vector applyMatrix(const Vu0Matrix& m, const Vu0Vector& v) {
    Vu0Vector out;
    for (int c = 0; c < 4; ++c) {
        out.v[c] = ((m.m[0][c] * v.v[0] + m.m[1][c] * v.v[1]) + m.m[2][c] * v.v[2]) + m.m[3][c] * v.v[3];
    }
    return out;
}

// The cross product u x v, each component as written.
inline Vu0Vector crossProduct(const Vu0Vector& u, const Vu0Vector& v, float w) {
    return Vu0Vector{{u.v[1] * v.v[2] - u.v[2] * v.v[1], u.v[2] * v.v[0] - u.v[0] * v.v[2],
                      u.v[0] * v.v[1] - u.v[1] * v.v[0], w}};
}

// The reciprocal 1/x, or 0 when x compares equal to zero (NaN is not equal).
inline float reciprocalOrZero(float x) { return x != 0.0f ? 1.0f / x : 0.0f; }

}  // namespace vu0_math
