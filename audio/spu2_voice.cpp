// The mixer's loop over one core's voices for one sample, and the public
// block decoder. A voice whose next four samples are in its decoded block
// moves its interpolation points along them in one go, whatever its pitch
// step; only a step that needs a block fetch takes the plain one-at-a-time
// path. The cubic's coefficients are formed in integers, the envelope takes
// its phase's path alone, and the VMIX routing adds each voice to the sums
// it feeds without a branch per side. Sample for sample this is the plain
// step of spu2_voice_reference.cpp.

#include <algorithm>

#include "audio/spu2_voice_step.h"

void Spu2::decodeVoiceBlock(Spu2Voice& voice) { decodeBlock(voice); }

// The pitch counter's steps one at a time, as the plain step takes them,
// fetching blocks on the way: false when the voice ended at a loop end.
bool Spu2::stepAcrossBlocks(Spu2Core& c, uint32_t n, uint32_t counter) {
    Spu2Voice& v = c.voices[n];
    v.pitchCounter = counter;
    while (v.pitchCounter >= 0x1000) {
        v.pitchCounter -= 0x1000;
        if (v.decodePosition >= 28) {
            if (v.blockFlags & 1) {
                c.endx |= 1u << n;
                v.nax = v.lsa;
                if ((v.blockFlags & 2) == 0) {
                    v.phase = Spu2Voice::Off;
                    v.envelopeLevel = 0;
                    return false;
                }
            }
            decodeBlock(v);
        }
        v.p0 = v.p1;
        v.p1 = v.p2;
        v.p2 = v.p3;
        v.p3 = v.block[v.decodePosition++];
    }
    return true;
}

Spu2::VoiceSums Spu2::mixVoices(uint32_t core, const uint32_t masks[4]) {
    using namespace spu2_voice;
    Spu2Core& c = cores_[core];
    int64_t dryLeft = 0, dryRight = 0, wetLeft = 0, wetRight = 0;
    for (uint32_t n = 0; n < 24; ++n) {
        Spu2Voice& v = c.voices[n];
        if (v.phase == Spu2Voice::Off) continue;
        if (!advanceEnvelope(v)) continue;

        uint32_t counter = v.pitchCounter + std::min<uint32_t>(v.pitch, 0x3FFF);
        const uint32_t steps = counter >> 12;
        const uint32_t position = uint32_t(v.decodePosition);
        int32_t p0, p1, p2, p3;
        if (steps <= 4 && position <= 24) {
            // Up to four samples of the block in hand: the points move along
            // them without a fetch, and without a branch on how far.
            const int16_t* next = v.block + position;
            const int32_t window[8] = {v.p0, v.p1, v.p2, v.p3, next[0], next[1], next[2], next[3]};
            p0 = window[steps];
            p1 = window[steps + 1];
            p2 = window[steps + 2];
            p3 = window[steps + 3];
            counter &= 0xFFF;
            v.pitchCounter = counter;
            v.decodePosition = int32_t(position + steps);
            v.p0 = p0;
            v.p1 = p1;
            v.p2 = p2;
            v.p3 = p3;
        } else {
            if (!stepAcrossBlocks(c, n, counter)) continue;
            counter = v.pitchCounter;
            p0 = v.p0, p1 = v.p1, p2 = v.p2, p3 = v.p3;
        }

        // The cubic's coefficients are sums of 16-bit samples with small
        // weights, exact in float as in integers: they are formed in
        // integers, and only the products with x are rounded, in the same
        // order as the plain step's.
        const float x = float(counter) / 4096.0f;
        const float a = float(p2 - p0), b = float(2 * p0 - 5 * p1 + 4 * p2 - p3), d = float(3 * (p1 - p2) + p3 - p0);
        const float out = float(p1) + 0.5f * x * (a + x * (b + x * d));
        const int64_t sample = (int64_t(int32_t(out)) * v.envelopeLevel) >> 15;

        stepVolume(v.voll, v.volumeLeft, v.sweepCounterLeft);
        stepVolume(v.volr, v.volumeRight, v.sweepCounterRight);
        const int32_t left = int32_t((sample * v.volumeLeft) >> 15);
        const int32_t right = int32_t((sample * v.volumeRight) >> 15);
        dryLeft += ((masks[0] >> n) & 1) ? left : 0;
        wetLeft += ((masks[1] >> n) & 1) ? left : 0;
        dryRight += ((masks[2] >> n) & 1) ? right : 0;
        wetRight += ((masks[3] >> n) & 1) ? right : 0;
    }
    return {dryLeft, dryRight, wetLeft, wetRight};
}
