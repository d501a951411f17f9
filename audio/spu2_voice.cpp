// The mixer's loop over one core's voices for one sample, and the public
// block decoder. A voice's pitch counter, interpolation points and block
// position live in registers while it steps; the envelope takes its phase's
// path alone; and the VMIX routing adds each voice to the sums it feeds
// without a branch per side. Sample for sample this is the plain step of
// spu2_voice_reference.cpp.

#include <algorithm>

#include "audio/spu2_voice_step.h"

void Spu2::decodeVoiceBlock(Spu2Voice& voice) { decodeBlock(voice); }

Spu2::VoiceSums Spu2::mixVoices(uint32_t core, const uint32_t masks[4]) {
    using namespace spu2_voice;
    Spu2Core& c = cores_[core];
    int64_t dryLeft = 0, dryRight = 0, wetLeft = 0, wetRight = 0;
    for (uint32_t n = 0; n < 24; ++n) {
        Spu2Voice& v = c.voices[n];
        if (v.phase == Spu2Voice::Off) continue;
        if (!advanceEnvelope(v)) continue;

        uint32_t counter = v.pitchCounter + std::min<uint32_t>(v.pitch, 0x3FFF);
        int32_t p0 = v.p0, p1 = v.p1, p2 = v.p2, p3 = v.p3;
        if (counter >= 0x1000) {
            int32_t position = v.decodePosition;
            bool ended = false;
            do {
                counter -= 0x1000;
                if (position >= 28) {
                    if (v.blockFlags & 1) {
                        c.endx |= 1u << n;
                        v.nax = v.lsa;
                        if ((v.blockFlags & 2) == 0) {
                            ended = true;
                            break;
                        }
                    }
                    decodeBlock(v);
                    position = 0;
                }
                p0 = p1;
                p1 = p2;
                p2 = p3;
                p3 = v.block[position++];
            } while (counter >= 0x1000);
            v.pitchCounter = counter;
            v.decodePosition = position;
            v.p0 = p0;
            v.p1 = p1;
            v.p2 = p2;
            v.p3 = p3;
            if (ended) {
                v.phase = Spu2Voice::Off;
                v.envelopeLevel = 0;
                continue;
            }
        } else {
            v.pitchCounter = counter;
        }

        const float x = float(counter) / 4096.0f;
        const float f0 = float(p0), f1 = float(p1), f2 = float(p2), f3 = float(p3);
        const float out =
            f1 + 0.5f * x * ((f2 - f0) + x * ((2.0f * f0 - 5.0f * f1 + 4.0f * f2 - f3) + x * (3.0f * (f1 - f2) + f3 - f0)));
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
