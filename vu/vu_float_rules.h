#pragma once
// The PS2 float rule of the vector units: a value whose exponent field is 255
// (an infinity or NaN pattern) becomes the largest finite value with its sign,
// one whose exponent field is 0 (zero or denormal) becomes zero with its sign.

#include <cstdint>

// One 128-bit VU register: lanes x, y, z, w as IEEE single bit patterns.
struct VuVector {
    uint32_t u[4] = {};
};

// Lane masks as in an instruction's dest field: x = 8, y = 4, z = 2, w = 1.
constexpr uint8_t vuLaneBit(int lane) { return static_cast<uint8_t>(8u >> lane); }

// MAC nibble of one lane.
enum VuFlagNibble : uint8_t { kVuFlagZ = 1, kVuFlagS = 2, kVuFlagU = 4, kVuFlagO = 8 };

constexpr uint32_t kVuSignBit = 0x80000000u;
constexpr uint32_t kVuMaxMagnitude = 0x7F7FFFFFu;

constexpr uint32_t vuExponent(uint32_t value) { return (value >> 23) & 0xFFu; }

// The float rule on one value.
constexpr uint32_t vuClampFloat(uint32_t value) {
    const uint32_t exponent = vuExponent(value);
    if (exponent == 255) return (value & kVuSignBit) | kVuMaxMagnitude;
    if (exponent == 0) return value & kVuSignBit;
    return value;
}

// The float rule on lane (lane & 3) of a vector.
inline uint32_t vuClampLane(const VuVector& vector, int lane) { return vuClampFloat(vector.u[lane & 3]); }

// The float rule with the value's MAC nibble: S for a set sign bit, Z for a
// value equal to zero (kept as it is, so -0 gives S|Z), O for an exponent of
// 255 (made the signed maximum), U|Z for a denormal (made the signed zero).
uint32_t vuClampFloatFlags(uint32_t value, uint8_t& nibble);
