/*
 * Classification works purely on the sign and exponent bits, so no host floating-point operation
 * or rounding mode takes part.
 */
#include "vu/vu_float_rules.h"

uint32_t vuClampFloatFlags(uint32_t value, uint8_t& nibble) {
    nibble = (value & kVuSignBit) != 0 ? kVuFlagS : 0;
    // Tested before the exponent, which would add U to a true zero.
    if ((value & ~kVuSignBit) == 0) {
        nibble |= kVuFlagZ;
        return value;
    }
    const uint32_t exponent = vuExponent(value);
    if (exponent == 255) {
        nibble |= kVuFlagO;
        return (value & kVuSignBit) | kVuMaxMagnitude;
    }
    if (exponent == 0) {
        nibble |= kVuFlagU | kVuFlagZ;
        return value & kVuSignBit;
    }
    return value;
}
