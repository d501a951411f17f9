#pragma once
// The per-sample work of one voice: the ADSR envelope, the pitch counter
// with its block fetches, the 4-point interpolation and the volume sweeps.
// Inline, for the mixer's loop over the voices and the public block decoder
// (spu2_voice.cpp) and for the plain reference step
// (spu2_voice_reference.cpp).

#include <algorithm>

#include "audio/spu2.h"
#include "audio/spu2_registers.h"

namespace spu2_voice {

inline constexpr int32_t kFilterC1[5] = {0, 60, 115, 98, 122};
inline constexpr int32_t kFilterC2[5] = {0, 0, -52, -55, -60};

// A rate of shift s and step value b: a step every 2^max(0, s − 11)
// samples of b × 2^max(0, 11 − s).
struct Rate {
    int32_t period;
    int32_t step;
};
inline Rate rateOf(int32_t shift, int32_t base) {
    return {int32_t(1) << std::max(0, shift - 11), base * (int32_t(1) << std::max(0, 11 - shift))};
}
inline int32_t exponentialStep(int32_t step, int32_t level) { return int32_t((int64_t(step) * level) / 32768); }
inline int32_t clampLevel(int32_t level) { return std::clamp(level, 0, 0x7FFF); }

// The step of the phase's rate, decoded only when the counter expires.
inline void stepEnvelopeRate(Spu2Voice& v) {
    const uint16_t a1 = v.adsr1, a2 = v.adsr2;
    int32_t shift = 0, base = 0;
    bool exponentialDecrease = false;
    bool slowHighIncrease = false;
    switch (v.phase) {
        case Spu2Voice::Attack:
            shift = (a1 >> 10) & 0x1F;
            base = 7 - ((a1 >> 8) & 3);
            slowHighIncrease = (a1 & 0x8000) != 0;
            break;
        case Spu2Voice::Decay:
            shift = (a1 >> 4) & 0xF;
            base = -8;
            exponentialDecrease = true;
            break;
        case Spu2Voice::Sustain:
            shift = (a2 >> 8) & 0x1F;
            if (a2 & 0x4000) {
                base = int32_t((a2 >> 6) & 3) - 8;
                exponentialDecrease = (a2 & 0x8000) != 0;
            } else {
                base = 7 - ((a2 >> 6) & 3);
                slowHighIncrease = (a2 & 0x8000) != 0;
            }
            break;
        default:  // release
            shift = a2 & 0x1F;
            base = -8;
            exponentialDecrease = (a2 & 0x20) != 0;
            break;
    }
    Rate rate = rateOf(shift, base);
    if (slowHighIncrease && v.envelopeLevel >= 0x6001) rate.period *= 4;
    const int32_t step = exponentialDecrease ? exponentialStep(rate.step, v.envelopeLevel) : rate.step;
    v.envelopeLevel = clampLevel(v.envelopeLevel + step);
    v.envelopeCounter = rate.period;
}

// One envelope sample; false when the voice went off.
inline bool stepEnvelope(Spu2Voice& v) {
    const uint16_t a1 = v.adsr1;
    const int32_t sustainLevel = int32_t((a1 & 0xF) + 1) * 0x800;
    // A decay that starts at or below its sustain level takes no step.
    if (v.phase == Spu2Voice::Decay && v.envelopeLevel <= sustainLevel) {
        v.phase = Spu2Voice::Sustain;
        v.envelopeCounter = 0;
    }
    const bool steps = v.phase == Spu2Voice::Attack    ? ((a1 >> 8) & 0x7F) != 0x7F
                       : v.phase == Spu2Voice::Sustain ? ((v.adsr2 >> 6) & 0x7F) != 0x7F
                                                       : true;
    if (steps && --v.envelopeCounter <= 0) stepEnvelopeRate(v);
    switch (v.phase) {
        case Spu2Voice::Attack:
            if (v.envelopeLevel == 0x7FFF) {
                v.phase = Spu2Voice::Decay;
                v.envelopeCounter = 0;
            }
            break;
        case Spu2Voice::Decay:
            if (v.envelopeLevel <= sustainLevel) {
                v.phase = Spu2Voice::Sustain;
                v.envelopeCounter = 0;
            }
            break;
        case Spu2Voice::Release:
            if (v.envelopeLevel <= 0) {
                v.phase = Spu2Voice::Off;
                v.envelopeLevel = 0;
                return false;
            }
            break;
        default: break;
    }
    return true;
}

// The same envelope sample as stepEnvelope, each phase on its own path:
// a voice tests only what its phase can change.
inline bool advanceEnvelope(Spu2Voice& v) {
    switch (v.phase) {
        case Spu2Voice::Attack:
            if (((v.adsr1 >> 8) & 0x7F) != 0x7F && --v.envelopeCounter <= 0) stepEnvelopeRate(v);
            if (v.envelopeLevel == 0x7FFF) {
                v.phase = Spu2Voice::Decay;
                v.envelopeCounter = 0;
            }
            return true;
        case Spu2Voice::Decay: {
            const int32_t sustainLevel = int32_t((v.adsr1 & 0xF) + 1) * 0x800;
            if (v.envelopeLevel > sustainLevel) {
                if (--v.envelopeCounter <= 0) stepEnvelopeRate(v);
                if (v.envelopeLevel <= sustainLevel) {
                    v.phase = Spu2Voice::Sustain;
                    v.envelopeCounter = 0;
                }
                return true;
            }
            // A decay that starts at or below its sustain level takes no step.
            v.phase = Spu2Voice::Sustain;
            v.envelopeCounter = 0;
            [[fallthrough]];
        }
        case Spu2Voice::Sustain:
            if (((v.adsr2 >> 6) & 0x7F) != 0x7F && --v.envelopeCounter <= 0) stepEnvelopeRate(v);
            return true;
        case Spu2Voice::Release:
            if (--v.envelopeCounter <= 0) stepEnvelopeRate(v);
            if (v.envelopeLevel <= 0) {
                v.phase = Spu2Voice::Off;
                v.envelopeLevel = 0;
                return false;
            }
            return true;
        default: return stepEnvelope(v);
    }
}

// One side's current volume from its VOL register: a fixed volume, a held
// one, or a sweep step when its counter expires.
inline void stepVolume(uint16_t reg, int32_t& current, int32_t& counter) {
    if ((reg & 0x8000) == 0) {
        current = int16_t(uint16_t(reg << 1));
        return;
    }
    if ((reg & 0x7F) == 0x7F) return;
    if (--counter > 0) return;
    const int32_t shift = (reg >> 2) & 0x1F;
    const int32_t base = (reg & 0x2000) ? int32_t(reg & 3) - 8 : 7 - int32_t(reg & 3);
    Rate rate = rateOf(shift, base);
    const uint32_t mode = (reg >> 13) & 3;
    if (mode == 2 && current >= 0x6001) rate.period *= 4;
    const int32_t step = mode == 3 ? exponentialStep(rate.step, current) : rate.step;
    current = clampLevel(current + step);
    counter = rate.period;
}

}  // namespace spu2_voice

// Decodes the 16-byte block at NAX into the voice's 28 samples. The block
// lies whole inside sound memory (its start is 8-aligned) and its seven
// data words are read before any sample is stored; a block without
// prediction (filter 0) needs neither the recursion nor the clamp.
inline Spu2::BlockHeader Spu2::beginBlock(Spu2Voice& v) {
    const uint32_t a = v.nax & 0xFFFF8;
    if (((fileValue(spu2_reg::kAttr) | fileValue(0x400 + spu2_reg::kAttr)) & 0x40) != 0) checkIrqAddress(a, 8);
    const uint16_t h = memory_[a];
    int32_t shift = h & 0xF;
    if (shift >= 13) shift = 9;
    int32_t filter = (h >> 4) & 7;
    if (filter >= 4) filter = 4;
    v.blockFlags = uint8_t(h >> 8);
    if ((v.blockFlags & 4) != 0 && v.loopFixed == 0) v.lsa = a;
    return {a, shift, filter};
}

inline void Spu2::decodeBlock(Spu2Voice& v) {
    using namespace spu2_voice;
    const BlockHeader header = beginBlock(v);
    const uint32_t a = header.address;
    const int32_t shift = header.shift, filter = header.filter;
    const uint16_t* source = memory_.get() + a;
    uint16_t words[7];
    for (int w = 0; w < 7; ++w) words[w] = source[1 + w];
    // Nibble j of a word (lowest first) at the top of a halfword,
    // sign-extended and shifted down.
    auto nibble = [shift](uint32_t word, int j) {
        return int32_t(int16_t(uint16_t((word << (12 - 4 * j)) & 0xF000))) >> shift;
    };
    if (filter == 0) {
        for (int i = 0; i < 28; ++i) v.block[i] = int16_t(nibble(words[i >> 2], i & 3));
        v.s1 = v.block[27];
        v.s2 = v.block[26];
    } else {
        // The recursion a word at a time, four samples unrolled; a sample
        // rarely leaves 16 bits, so the clamp waits behind one test.
        const int32_t c1 = kFilterC1[filter], c2 = kFilterC2[filter];
        int32_t s1 = v.s1, s2 = v.s2;
        auto predict = [&](int32_t raw) {
            int32_t sample = raw + ((s1 * c1 + s2 * c2 + 32) >> 6);
            if (uint32_t(sample + 32768) > 0xFFFF) [[unlikely]] sample = sample < 0 ? -32768 : 32767;
            s2 = s1;
            s1 = sample;
            return int16_t(sample);
        };
        for (int w = 0; w < 7; ++w) {
            const uint32_t word = words[w];
            v.block[4 * w + 0] = predict(nibble(word, 0));
            v.block[4 * w + 1] = predict(nibble(word, 1));
            v.block[4 * w + 2] = predict(nibble(word, 2));
            v.block[4 * w + 3] = predict(nibble(word, 3));
        }
        v.s1 = s1;
        v.s2 = s2;
    }
    v.nax = (a + 8) & spu2_reg::kAddressMask;
    v.decodePosition = 0;
}
