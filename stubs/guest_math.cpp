/*
 * Serves the guest's math calls by reading arguments from the guest registers, calling the host
 * routine and writing the result back to the guest registers. Most single-argument functions go
 * through the unary template, from f12 to f0. Floating-point registers hold raw bits, so small
 * helpers convert between bits and float in both directions. Only the pi/2 reduction writes guest
 * memory, and rand and srand share the host generator's state.
 */
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "runtime/guest_range.h"
#include "runtime/r5900_context.h"
#include "stubs/guest_math.h"

namespace ps2_stubs {

namespace {

constexpr int kF0 = 0, kF12 = 12, kF13 = 13, kF14 = 14;

// Copies the register's bits unchanged; a plain conversion would turn the bit pattern into a
// number of that size.
float fpr(const R5900Context* ctx, int index) {
    float value;
    std::memcpy(&value, &ctx->fpr[index], sizeof(value));
    return value;
}

uint32_t bitsOf(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

float floatOf(uint32_t bits) {
    float value;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

void setF0(R5900Context* ctx, float value) { ctx->fpr[kF0] = bitsOf(value); }

template <float (*Fn)(float)>
void unary(R5900Context* ctx) {
    setF0(ctx, Fn(fpr(ctx, kF12)));
}

// The rounded value as a 32-bit integer, saturating; NaN gives 0.
int32_t toInt32Saturating(float rounded) {
    if (std::isnan(rounded)) return 0;
    // 2147483648 is exact as a float while the largest int32 is not, so the bound is tested with
    // >=. Casting a value outside the range would be undefined.
    if (rounded >= 2147483648.0f) return std::numeric_limits<int32_t>::max();
    if (rounded < -2147483648.0f) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(rounded);
}

// An address that has no host memory for the 4 bytes drops the store silently.
void storeFloat(uint8_t* rdram, uint32_t address, float value) {
    if (uint8_t* host = guest_range::guestRangeToHost(rdram, address, 4)) {
        const uint32_t bits = bitsOf(value);
        std::memcpy(host, &bits, sizeof(bits));
    }
}

}  // namespace

void sqrt(uint8_t*, R5900Context* ctx, PS2Runtime*) { unary<::sqrtf>(ctx); }
void sin(uint8_t*, R5900Context* ctx, PS2Runtime*) { unary<::sinf>(ctx); }
void cos(uint8_t*, R5900Context* ctx, PS2Runtime*) { unary<::cosf>(ctx); }
void tan(uint8_t*, R5900Context* ctx, PS2Runtime*) { unary<::tanf>(ctx); }
void exp(uint8_t*, R5900Context* ctx, PS2Runtime*) { unary<::expf>(ctx); }
void log(uint8_t*, R5900Context* ctx, PS2Runtime*) { unary<::logf>(ctx); }
void log10(uint8_t*, R5900Context* ctx, PS2Runtime*) { unary<::log10f>(ctx); }
void ceil(uint8_t*, R5900Context* ctx, PS2Runtime*) { unary<::ceilf>(ctx); }
void floor(uint8_t*, R5900Context* ctx, PS2Runtime*) { unary<::floorf>(ctx); }

// The second argument is read from f14, not f13; pow does the same.
void atan2(uint8_t*, R5900Context* ctx, PS2Runtime*) { setF0(ctx, ::atan2f(fpr(ctx, kF12), fpr(ctx, kF14))); }

void pow(uint8_t*, R5900Context* ctx, PS2Runtime*) { setF0(ctx, ::powf(fpr(ctx, kF12), fpr(ctx, kF14))); }

// Clears only the sign bit, without arithmetic: 0xC0000000 (-2.0) becomes 0x40000000 (2.0).
void fabs(uint8_t*, R5900Context* ctx, PS2Runtime*) { ctx->fpr[kF0] = ctx->fpr[kF12] & 0x7FFFFFFFu; }

void atan(uint8_t*, R5900Context* ctx, PS2Runtime*) {
    // A zero f12 means the argument came in a0.
    const float x = fpr(ctx, kF12) == 0.0f ? floatOf(ctx->u32(kRegA0)) : fpr(ctx, kF12);
    const float result = ::atanf(x);
    setF0(ctx, result);
    // The result's bits also go to v0, for a caller that reads it from an integer register.
    ctx->setReg32(kRegV0, static_cast<int32_t>(bitsOf(result)));
}

// Takes the sine of x plus its small tail y; a zero in a0 means there is no tail and f13 is
// ignored.
void __kernel_sinf(uint8_t*, R5900Context* ctx, PS2Runtime*) {
    const float y = ctx->u32(kRegA0) == 0 ? 0.0f : fpr(ctx, kF13);
    setF0(ctx, ::sinf(fpr(ctx, kF12) + y));
}

void __kernel_cosf(uint8_t*, R5900Context* ctx, PS2Runtime*) {
    setF0(ctx, ::cosf(fpr(ctx, kF12) + fpr(ctx, kF13)));
}

// Subtracts the nearest multiple of pi/2 from x, stores the remainder and a zero tail at a0, and
// returns the multiple in v0. For x = 3.0, x * 2/pi is about 1.91, so n = 2 and y0 is about
// -0.1416.
void __ieee754_rem_pio2f(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
    const float twoOverPi = floatOf(0x3F22F983u);
    const float minusPiOverTwo = floatOf(0xBFC90FDBu);
    const float x = fpr(ctx, kF12);
    const int32_t n = toInt32Saturating(std::nearbyint(x * twoOverPi));
    const float product = static_cast<float>(n) * minusPiOverTwo;
    const float y0 = x + product;
    const uint32_t address = ctx->u32(kRegA0);
    storeFloat(rdram, address, y0);
    storeFloat(rdram, address + 4, 0.0f);
    ctx->setReg32(kRegV0, n);
}

// Negating the smallest int32 would overflow, so it gives 0x7FFFFFFF instead.
void abs(uint8_t*, R5900Context* ctx, PS2Runtime*) {
    const int32_t value = ctx->s32(kRegA0);
    const uint32_t magnitude = value == std::numeric_limits<int32_t>::min()
                                   ? 0x7FFFFFFFu
                                   : static_cast<uint32_t>(value < 0 ? -value : value);
    ctx->setV0(magnitude);
}

void __divdi3(uint8_t*, R5900Context* ctx, PS2Runtime*) {
    const int64_t a = ctx->gpr[kRegA0].s64[0];
    const int64_t b = ctx->gpr[kRegA1].s64[0];
    int64_t quotient;
    uint64_t high;
    // Both special cases avoid a host division that is undefined and may trap: by zero, and the
    // smallest value by -1, whose quotient does not fit.
    if (b == 0) {
        quotient = 0;
        high = 0;
    } else if (a == std::numeric_limits<int64_t>::min() && b == -1) {
        quotient = a;
        high = 0x80000000u;
    } else {
        quotient = a / b;
        high = static_cast<uint64_t>(quotient) >> 32;
    }
    // v0 takes the whole quotient and v1 its upper half, zero-extended: -6 / 2 leaves
    // 0xFFFFFFFFFFFFFFFD in v0 and 0xFFFFFFFF in v1.
    ctx->setV0(static_cast<uint64_t>(quotient));
    ctx->gpr[kRegV1].u64[0] = high;
    ctx->gpr[kRegV1].u64[1] = 0;
}

// The mask keeps results within 0 to 32767 whatever the host's RAND_MAX is.
void rand(uint8_t*, R5900Context* ctx, PS2Runtime*) { ctx->setReg32(kRegV0, std::rand() & 0x7FFF); }

void srand(uint8_t*, R5900Context* ctx, PS2Runtime*) {
    std::srand(ctx->u32(kRegA0));
    ctx->setV0(0);
}

}  // namespace ps2_stubs
