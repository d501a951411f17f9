// The plain per-sample voice step: every voice in turn decodes, steps its
// envelope, pitch counter, interpolation and volumes one sample at a time.
// The mixer runs the tight step of spu2_voice.cpp; this one stays as the
// reference that the tests hold it to, frame for frame and register for
// register.

#include <algorithm>

#include "audio/spu2.h"
#include "audio/spu2_registers.h"
#include "audio/spu2_voice_step.h"

void Spu2::decodeBlockReference(Spu2Voice& v) {
    using namespace spu2_voice;
    const BlockHeader header = beginBlock(v);
    const uint32_t a = header.address;
    const int32_t shift = header.shift, filter = header.filter;
    const int32_t c1 = kFilterC1[filter], c2 = kFilterC2[filter];
    int32_t s1 = v.s1, s2 = v.s2;
    for (int i = 0; i < 28; ++i) {
        // The header is the halfword at a, so samples 0 to 27 come from the seven halfwords a + 1
        // to a + 7, four nibbles each, lowest first.
        const uint16_t word = memory_[(a + 1 + uint32_t(i) / 4) & spu2_reg::kAddressMask];
        const int32_t nibble = (word >> (4 * (i & 3))) & 0xF;
        // The nibble goes to the top of a halfword so that its sign extends: 0xF becomes 0xF000,
        // which is -4096, and a shift of 9 leaves -8. The filter weights are in 64ths, and the 32
        // rounds the prediction.
        int32_t sample = (int32_t(int16_t(uint16_t(nibble << 12))) >> shift) + ((s1 * c1 + s2 * c2 + 32) >> 6);
        // Clamped before it enters the history, so the following samples are predicted from the
        // value stored, not from the overflowing sum.
        sample = std::clamp(sample, -32768, 32767);
        v.block[i] = int16_t(sample);
        s2 = s1;
        s1 = sample;
    }
    v.s1 = s1;
    v.s2 = s2;
    v.nax = (a + 8) & spu2_reg::kAddressMask;
    v.decodePosition = 0;
}

bool Spu2::stepVoiceReference(Spu2Core& core, uint32_t n, int32_t& left, int32_t& right) {
    using namespace spu2_voice;
    Spu2Voice& v = core.voices[n];
    if (!stepEnvelope(v)) return false;

    // The loop leaves less than 0x1000 in the counter, so with the capped pitch it reaches at most
    // 0x4FFE, which is four steps.
    v.pitchCounter += std::min<uint32_t>(v.pitch, 0x3FFF);
    while (v.pitchCounter >= 0x1000) {
        v.pitchCounter -= 0x1000;
        if (v.decodePosition >= 28) {
            // These are still the flags of the block just used up; decoding replaces them, so the
            // loop end must be handled first. With bit 1 set, the decode below then continues from
            // lsa.
            if (v.blockFlags & 1) {
                core.endx |= 1u << n;
                v.nax = v.lsa;
                if ((v.blockFlags & 2) == 0) {
                    v.phase = Spu2Voice::Off;
                    v.envelopeLevel = 0;
                    return false;
                }
            }
            decodeBlockReference(v);
        }
        v.p0 = v.p1;
        v.p1 = v.p2;
        v.p2 = v.p3;
        v.p3 = v.block[v.decodePosition++];
    }

    const float x = float(v.pitchCounter) / 4096.0f;
    const float p0 = float(v.p0), p1 = float(v.p1), p2 = float(v.p2), p3 = float(v.p3);
    // At x = 0 this gives p1, and as x nears 1 it approaches p2; p0 and p3 only shape the curve. A
    // counter of 0x800 gives x = 0.5.
    const float out =
        p1 + 0.5f * x * ((p2 - p0) + x * ((2.0f * p0 - 5.0f * p1 + 4.0f * p2 - p3) + x * (3.0f * (p1 - p2) + p3 - p0)));
    const int64_t sample = (int64_t(int32_t(out)) * v.envelopeLevel) >> 15;

    stepVolume(v.voll, v.volumeLeft, v.sweepCounterLeft);
    stepVolume(v.volr, v.volumeRight, v.sweepCounterRight);
    left = int32_t((sample * v.volumeLeft) >> 15);
    right = int32_t((sample * v.volumeRight) >> 15);
    return true;
}

Spu2::VoiceSums Spu2::mixVoicesReference(uint32_t core, const uint32_t masks[4]) {
    Spu2Core& c = cores_[core];
    VoiceSums sums;
    for (uint32_t n = 0; n < 24; ++n) {
        if (c.voices[n].phase == Spu2Voice::Off) continue;
        int32_t left, right;
        // On false, left and right were never written, so they must not reach the sums.
        if (!stepVoiceReference(c, n, left, right)) continue;
        const uint32_t bit = 1u << n;
        if (masks[0] & bit) sums.dryLeft += left;
        if (masks[1] & bit) sums.wetLeft += left;
        if (masks[2] & bit) sums.dryRight += right;
        if (masks[3] & bit) sums.wetRight += right;
    }
    return sums;
}
