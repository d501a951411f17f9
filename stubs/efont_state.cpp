/*
 * Reaches the gp-relative state words in guest memory, translating the address for a store and
 * reading RDRAM directly for a load, and converts floats to words.
 */
#include "stubs/efont_state.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "runtime/guest_range.h"
#include "stubs/efont_guest_ram.h"

namespace ps2_stubs::efont {

void storeStateWord(uint8_t* rdram, const R5900Context* ctx, StateWord word, uint32_t value) {
    uint8_t* host = guest_range::guestRangeToHost(rdram, stateWordAddress(ctx, word), sizeof value);
    if (host) std::memcpy(host, &value, sizeof value);
}

uint32_t loadStateWordDirect(const uint8_t* rdram, const R5900Context* ctx, StateWord word) {
    return ramRead32(rdram, stateWordAddress(ctx, word));
}

int32_t truncateToWord(float value) {
    constexpr float kLimit = 2147483648.0f;  // 2^31
    // Casting such values to int32_t is undefined in C++, so they leave first. Exactly -2^31 does
    // too, and still gives the right minimum.
    if (std::isnan(value) || value >= kLimit || value <= -kLimit) {
        return std::signbit(value) ? std::numeric_limits<int32_t>::min() : std::numeric_limits<int32_t>::max();
    }
    return static_cast<int32_t>(value);
}

}  // namespace ps2_stubs::efont
