#include "vu/vu_efu.h"

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "vu/vu_core.h"

using namespace vu_fields;

namespace {

float constant(uint32_t pattern) { return std::bit_cast<float>(pattern); }

constexpr uint32_t kQuarterPi = 0x3F490FDB;  // 0.785398185
constexpr uint32_t kArctangent[8] = {0xBB84D7E7, 0x3CB31652, 0xBD6501C4, 0x3DC577DF,
                                     0xBE05FE6D, 0x3E4C40A6, 0xBEAAA61C, 0x3F7FFFF5};
constexpr uint32_t kSine[5] = {0x362E9C14, 0xB94FB21F, 0x3C08873E, 0xBE2AAAA4, 0x3F800000};
constexpr uint32_t kExponential[6] = {0x353961AC, 0x36B63510, 0x3933E553, 0x3B29D3FF, 0x3D0007F4, 0x3E7FFFA8};

// The polynomial of the coefficients (highest power first) at x, by Horner's
// rule, one multiply and one add a step, each rounded.
template <size_t N>
float horner(const uint32_t (&coefficients)[N], float x) {
    float p = constant(coefficients[0]);
    for (size_t k = 1; k < N; ++k) {
        const float scaled = p * x;
        p = scaled + constant(coefficients[k]);
    }
    return p;
}

float sumOfSquares(float x, float y, float z) {
    const float xx = x * x;
    const float yy = y * y;
    const float zz = z * z;
    const float xy = xx + yy;
    return xy + zz;
}

}  // namespace

// The odd series p(u) u approximates atan(u) only near 0 (within 2e-5 for
// |u| up to tan(pi/8)); put in unreduced it is off by 0.008 at |t| = 1, and
// its constant term pi/4 would give pi/4 for t = 0. So the argument is
// reduced first: |t| above 1 becomes 1 / |t| (atan = pi/2 - atan(1 / t));
// from tan(pi/8) to 1, u = (t - 1) / (t + 1) and atan = pi/4 + p(u) u, the
// form the constant pi/4 belongs to; below tan(pi/8) the series takes t
// itself. The sign of t is put back at the end (atan is odd).
namespace {

constexpr float kTanPiOver8 = 0.414213562f;
constexpr uint32_t kHalfPi = 0x3FC90FDB;

float oddSeries(float u) {
    const float u2 = u * u;
    return horner(kArctangent, u2) * u;
}

}  // namespace

float vuEfuArctangent(float t) {
    const bool negative = t < 0.0f;
    float magnitude = std::fabs(t);
    const bool inverted = magnitude > 1.0f;
    if (inverted) magnitude = 1.0f / magnitude;
    float angle;
    if (magnitude <= kTanPiOver8) {
        angle = oddSeries(magnitude);
    } else {
        const float numerator = magnitude - 1.0f;
        const float denominator = magnitude + 1.0f;
        angle = oddSeries(numerator / denominator) + constant(kQuarterPi);
    }
    if (inverted) angle = constant(kHalfPi) - angle;
    return negative ? -angle : angle;
}

float vuEfuSine(float v) {
    const float t2 = v * v;
    return horner(kSine, t2) * v;
}

float vuEfuExpSeries(float v) {
    const float last = horner(kExponential, v) * v;
    const float p = last + 1.0f;
    const float square = p * p;
    return square * square;
}

void executeEfu(VuCore& core, uint32_t number, uint32_t w) {
    const VuVector& source = core.vf[fs(w)];
    const float x = std::bit_cast<float>(vuClampLane(source, 0));
    const float y = std::bit_cast<float>(vuClampLane(source, 1));
    const float z = std::bit_cast<float>(vuClampLane(source, 2));
    const float lw = std::bit_cast<float>(vuClampLane(source, 3));
    const float v = std::bit_cast<float>(vuClampLane(source, static_cast<int>(fsf(w))));
    float result = 0.0f;
    uint32_t latency = 0;
    switch (number) {
        case 0x70:  // ESADD
            result = sumOfSquares(x, y, z);
            latency = 11;
            break;
        case 0x71: {  // ERSADD
            const float s = sumOfSquares(x, y, z);
            result = s != 0.0f ? 1.0f / s : s;
            latency = 18;
            break;
        }
        case 0x72:  // ELENG
            result = std::sqrt(sumOfSquares(x, y, z));
            latency = 18;
            break;
        case 0x73: {  // ERLENG
            const float s = sumOfSquares(x, y, z);
            result = s != 0.0f ? 1.0f / std::sqrt(s) : 0.0f;
            latency = 24;
            break;
        }
        case 0x74:  // EATANxy
        case 0x75: {  // EATANxz
            const float other = number == 0x74 ? y : z;
            result = x != 0.0f ? vuEfuArctangent(other / x) : 0.0f;
            latency = 54;
            break;
        }
        case 0x76: {  // ESUM
            const float a = 0.0f + x;
            const float b = a + y;
            const float c = b + z;
            result = c + lw;
            latency = 12;
            break;
        }
        case 0x78:  // ESQRT
            result = v >= 0.0f ? std::sqrt(v) : v;
            latency = 12;
            break;
        case 0x79:  // ERSQRT
            result = v > 0.0f ? 1.0f / std::sqrt(v) : (v == 0.0f ? 0.0f : v);
            latency = 18;
            break;
        case 0x7A:  // ERCPR
            result = v != 0.0f ? 1.0f / v : v;
            latency = 12;
            break;
        case 0x7B:  // WAITP: the run loop waits for the EFU
            return;
        case 0x7C:  // ESIN
            result = vuEfuSine(v);
            latency = 29;
            break;
        case 0x7D:  // EATAN
            result = vuEfuArctangent(v);
            latency = 54;
            break;
        case 0x7E: {  // EEXP
            const float p = vuEfuExpSeries(v);
            core.enqueueEfu(p != 0.0f ? std::bit_cast<uint32_t>(1.0f / p) : kVuMaxMagnitude, 44);
            return;
        }
        default:
            return core.reportReservedInstruction(false, w);
    }
    core.enqueueEfu(std::bit_cast<uint32_t>(result), latency);
}
