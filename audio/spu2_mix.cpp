// One output frame: each core's voices into dry and wet sums, the streamed
// AutoDMA input, core 0's output as core 1's external input, the MMIX
// routing, the reverb and the master volume.

#include <algorithm>
#include <cstring>

#include "audio/spu2.h"
#include "audio/spu2_registers.h"
#include "platform/env_switch.h"

using namespace spu2_reg;

namespace {

const bool gReverbMuted = platform::envExists("VEK_SENZAECO");

inline int32_t clamp16(int64_t value) { return int32_t(std::clamp<int64_t>(value, -32768, 32767)); }
// Q15 product: the arithmetic shift rounds toward minus infinity, so mul(-1, 1) is -1, not 0. The
// result is not clamped: -32768 times -32768 gives 32768, one past the 16-bit range.
inline int32_t mul(int32_t a, int32_t b) { return int32_t((int64_t(a) * b) >> 15); }

// With bit 15 set the volume is full scale; otherwise bits 0–14 are doubled and read as signed.
// 0x3FFF gives 32766, while 0x4000 gives -32768, which inverts the signal.
int32_t masterVolume(uint16_t reg) { return (reg & 0x8000) ? 32767 : int16_t(uint16_t(reg << 1)); }

// The down filter's weights; the up filter's are twice these, with 32,767
// in the middle.
constexpr int32_t kDownWeights[39] = {-1,    0, 2,     0, -10,  0, 35,  0, -103, 0, 266, 0,  -616,
                                      0,     1332, 0, -2960, 0, 10246, 16384, 10246, 0, -2960, 0, 1332, 0,
                                      -616,  0, 266,  0,     -103, 0, 35,    0,     -10,   0, 2,     0, -1};
constexpr auto kUpWeights = [] {
    struct Weights {
        int32_t w[39];
    } up{};
    for (int i = 0; i < 39; ++i) up.w[i] = kDownWeights[i] * 2;
    // Doubling 16384 would give 32768, one more than an int16 holds. The even taps of this filter
    // sum to 32764, so with every other input 0 an output has about unity gain whether the samples
    // fall on the even taps or on the middle one.
    up.w[19] = 32767;
    return up;
}();

int64_t filter39(const int16_t* window, const int32_t* weights) {
    int64_t sum = 0;
    for (int i = 0; i < 39; ++i) sum += int64_t(window[i]) * weights[i];
    return sum;
}

// Both filters are half-band and symmetric: every odd tap but the middle one
// is 0 and tap i weighs as tap 38 − i, so 11 products give filter39's sum.
constexpr bool halfBandSymmetric(const int32_t* weights) {
    for (int i = 0; i < 39; ++i) {
        if (weights[i] != weights[38 - i] || (i % 2 == 1 && i != 19 && weights[i] != 0)) return false;
    }
    return true;
}
// A changed weight that breaks the symmetry stops the build here, before filterHalfBand could
// differ from filter39.
static_assert(halfBandSymmetric(kDownWeights) && halfBandSymmetric(kUpWeights.w));

int64_t filterHalfBand(const int16_t* window, const int32_t* weights) {
    int64_t sum = int64_t(window[19]) * weights[19];
    // The pair is added as int32_t, since two samples of -32768 make -65536.
    for (int i = 0; i < 19; i += 2) sum += int64_t(int32_t(window[i]) + window[38 - i]) * weights[i];
    return sum;
}

}  // namespace

Spu2Frame Spu2::mixSample() {
    const Spu2Frame core0 = mixCore(0, Spu2Frame{});
    const Spu2Frame frame = mixCore(1, core0);
    // Advanced once, after both cores, so that both reverbs of a frame work on the same side and
    // at the same offset.
    ++sampleCounter_;
    return frame;
}

Spu2Frame Spu2::mixCore(uint32_t core, Spu2Frame external) {
    Spu2Core& c = cores_[core];
    const uint32_t base = core << 10;
    const uint32_t masks[4] = {fileMask(base + kVmixl), fileMask(base + kVmixel), fileMask(base + kVmixr),
                               fileMask(base + kVmixer)};
    const VoiceSums sums = referenceMix_ ? mixVoicesReference(core, masks) : mixVoices(core, masks);
    // The voice sums are limited before the routing; the routed sums then build up in 64 bits and
    // are limited again at the reverb input and at the master volume.
    const int32_t dryLeft = clamp16(sums.dryLeft), dryRight = clamp16(sums.dryRight);
    const int32_t wetLeft = clamp16(sums.wetLeft), wetRight = clamp16(sums.wetRight);

    const uint32_t volumes = volumeBlock(core);
    int32_t inLeft = 0, inRight = 0;
    Spu2AutoDma& dma = c.autoDma;
    if (dma.active) {
        // The next block is loaded only when its first sample is needed. Until then a used-up
        // stream stays active at position 256, the state streamPlayedOut looks for to hold the mix
        // back. The load may end the stream, hence the second test of active.
        if (dma.blockPosition >= 256) loadAutoDmaBlock(core);
        if (dma.active) {
            inLeft = mul(dma.left[dma.blockPosition], int16_t(fileValue(volumes + kBvoll)));
            inRight = mul(dma.right[dma.blockPosition], int16_t(fileValue(volumes + kBvolr)));
            ++dma.blockPosition;
        }
    }

    int32_t extLeft = 0, extRight = 0;
    if (core == 1) {
        extLeft = mul(int16_t(fileValue(volumes + kAvoll)), external.left);
        extRight = mul(int16_t(fileValue(volumes + kAvolr)), external.right);
    }

    // Each source has four bits: left and right to the output, then to the reverb send; voices
    // send their dry sum to the first and their wet sum to the second. 0xF00 thus routes the
    // voices alone.
    const uint32_t mmix = fileValue(base + kMmix);
    int64_t outL = 0, outR = 0, sendL = 0, sendR = 0;
    if (mmix & 0x800) outL += dryLeft;
    if (mmix & 0x400) outR += dryRight;
    if (mmix & 0x200) sendL += wetLeft;
    if (mmix & 0x100) sendR += wetRight;
    if (mmix & 0x080) outL += inLeft;
    if (mmix & 0x040) outR += inRight;
    if (mmix & 0x020) sendL += inLeft;
    if (mmix & 0x010) sendR += inRight;
    if (mmix & 0x008) outL += extLeft;
    if (mmix & 0x004) outR += extRight;
    if (mmix & 0x002) sendL += extLeft;
    if (mmix & 0x001) sendR += extRight;

    Spu2Frame reverb = runReverb(core, clamp16(sendL), clamp16(sendR));
    // Muting drops the result after runReverb has run, so its writes to sound memory and its
    // filter history go on as usual.
    if (gReverbMuted) reverb = Spu2Frame{};

    auto master = [](int64_t sum, uint16_t reg) {
        // The cap matters for one case: -32768 at volume -32768 gives 32768.
        return std::min<int32_t>(int32_t((int64_t(clamp16(sum)) * masterVolume(reg)) >> 15), 32767);
    };
    return {master(outL + reverb.left, fileValue(volumes + kMvoll)),
            master(outR + reverb.right, fileValue(volumes + kMvolr))};
}

void Spu2::loadAutoDmaBlock(uint32_t core) {
    Spu2AutoDma& dma = cores_[core].autoDma;
    if (dma.remaining == 0) {
        // blockPosition stays at 256 or above, so the next transfer loads its first block on its
        // first sample.
        dma.active = 0;
        return;
    }
    const uint32_t n = std::min<uint32_t>(dma.remaining, 1024);
    // Whatever the copy does not fill plays as silence, and so does a whole block that would run
    // past the end of RAM.
    std::memset(dma.left, 0, sizeof(dma.left));
    std::memset(dma.right, 0, sizeof(dma.right));
    if (dma.ramBase != nullptr && uint64_t(dma.position) + n <= dma.ramSize) {
        const uint8_t* source = dma.ramBase + dma.position;
        // A block is 512 bytes of left samples, then 512 of right. With 700 bytes remaining, left
        // gets 512 and right 188, or 94 samples; with 512 or fewer, right stays silent.
        if (dma.remaining <= 512) {
            std::memcpy(dma.left, source, std::min<uint32_t>(n, 512));
        } else {
            std::memcpy(dma.left, source, 512);
            std::memcpy(dma.right, source + 512, n - 512);
        }
    }
    // Taken before remaining is reduced. The interrupt comes as the last block starts, which
    // leaves the driver 256 frames to queue more: a 2,048-byte stream raises it on its second
    // load.
    const bool last = dma.remaining <= 1024;
    dma.position += n;
    dma.remaining -= n;
    dma.blockPosition = 0;
    if (last) raiseInterrupt(core == 0 ? kPendingDmaCore0 : kPendingDmaCore1);
}

uint32_t Spu2::reverbAddress(uint32_t core, uint32_t offset, uint32_t extra) const {
    const Spu2Core& c = cores_[core & 1];
    // The work area runs from esa to the end of eea's 0x10000-halfword page: esa 0xE0000 and eea
    // 0xEFFFF give 0x10000. The size must not be 0; esa below eea, both within 22 bits, ensures
    // that.
    const uint32_t size = (c.eea & 0x3F0000) - (c.esa & 0x3FFFFF) + 0x10000;
    const uint32_t rpos = uint32_t(sampleCounter_ >> 1);
    return (c.esa + ((offset + rpos + extra) % size)) & kAddressMask;
}

Spu2Frame Spu2::runReverb(uint32_t core, int32_t sendLeft, int32_t sendRight) {
    Spu2Core& c = cores_[core & 1];
    const uint32_t base = (core & 1) << 10;
    const uint32_t volumes = volumeBlock(core & 1);
    const uint16_t attr = fileValue(base + kAttr);
    const int32_t evolL = int16_t(fileValue(volumes + kEvoll)), evolR = int16_t(fileValue(volumes + kEvolr));
    // With bit 0x80 clear but an effect volume set, the tail is still read and played, without new
    // writes. This early return leaves the ring position and filter history untouched.
    if (!(c.esa < c.eea) || ((attr & 0x80) == 0 && evolL == 0 && evolR == 0)) return {};

    const int32_t pos = c.ringPosition;
    // Each sample is stored twice, 64 apart, so a 39-sample window starting anywhere from 0 to 63
    // is contiguous.
    c.downLeft[pos] = c.downLeft[pos + 64] = int16_t(clamp16(sendLeft));
    c.downRight[pos] = c.downRight[pos + 64] = int16_t(clamp16(sendRight));

    // Even samples process the left side, odd ones the right, so each side runs at half rate and
    // rpos moves one halfword per pair.
    const uint32_t side = uint32_t(sampleCounter_ & 1);
    const uint32_t rpos = uint32_t(sampleCounter_ >> 1);
    const uint32_t size = (c.eea & 0x3F0000) - (c.esa & 0x3FFFFF) + 0x10000;
    auto reg32 = [&](uint32_t offset) {
        return (uint32_t(fileValue(base + offset)) << 16) | fileValue(base + offset + 2);
    };
    // (r + rpos) mod size with one division per call: r + (rpos mod size)
    // brought under size, exact while r + rpos does not pass 2^32.
    const uint32_t rposMod = rpos % size;
    auto wrapped = [&](uint32_t r, uint32_t rp) {
        if (r < size && r <= ~rp) {
            // Both terms are below size, so one subtraction is enough: with size 0x10000, r 0xFFF0
            // and rposMod 0x20 give 0x10010, then 0x10.
            uint32_t t = r + rposMod;
            return t >= size ? t - size : t;
        }
        return (r + rp) % size;
    };
    auto A = [&](uint32_t r) { return (c.esa + wrapped(r, rpos)) & kAddressMask; };
    // The previous sample's address: (r + rpos − 1) mod size, through the
    // same one division where r − 1 + rpos does not wrap.
    auto P = [&](uint32_t r) {
        // r = 0 takes the full form below, because r - 1 would wrap to 0xFFFFFFFF.
        if (r != 0 && !referenceMix_) return (c.esa + wrapped(r - 1, rpos)) & kAddressMask;
        return (c.esa + ((r + rpos - 1) % size)) & kAddressMask;
    };
    auto m = [&](uint32_t address) { return int32_t(int16_t(memory_[address])); };
    auto vol = [&](uint32_t offset) { return int32_t(int16_t(fileValue(volumes + offset))); };
    // Of an L/R pair the left side uses the first register, the right the second.
    const uint32_t lr = side * 4;

    const int32_t comb = mul(m(A(reg32(kComb1Src + lr))), vol(kComb1Vol)) +
                         mul(m(A(reg32(kComb2Src + lr))), vol(kComb2Vol)) +
                         mul(m(A(reg32(kComb3Src + lr))), vol(kComb3Vol)) +
                         mul(m(A(reg32(kComb4Src + lr))), vol(kComb4Vol));
    const uint32_t apf1Dst = reg32(kApf1Dst + lr), apf2Dst = reg32(kApf2Dst + lr);
    // What is written at apf1Dst now comes back here once rpos has moved on by the gap, so the gap
    // is the delay in sample pairs. A gap larger than the destination wraps to a huge offset,
    // which the modulo handles.
    const int32_t a1 = m(A(apf1Dst - reg32(kApf1Gap)));
    const int32_t apf1 = comb - mul(a1, vol(kApf1Vol));
    const int32_t a2 = m(A(apf2Dst - reg32(kApf2Gap)));
    const int32_t apf2 = a1 + mul(vol(kApf1Vol), apf1) - mul(a2, vol(kApf2Vol));
    const int32_t out = a2 + mul(vol(kApf2Vol), apf2);

    if (attr & 0x80) {
        const int16_t* down = side == 0 ? c.downLeft : c.downRight;
        // The window ends at the sample before the newest: for pos 5 it covers entries 30 to 68,
        // and 68 is the copy of entry 4.
        const int16_t* window = down + ((pos - 39) & 63);
        const int64_t d = referenceMix_ ? filter39(window, kDownWeights) : filterHalfBand(window, kDownWeights);
        const int32_t in = mul(clamp16(d >> 15), vol(side == 0 ? kInVolL : kInVolR));
        const uint32_t sameDst = reg32(kSameDst + lr), crossDst = reg32(kCrossDst + lr);
        // The cross source is swapped: the left side reads the second register of the pair and the
        // right side the first.
        const uint32_t crossSrc = reg32(side == 0 ? kCrossSrc + 4 : kCrossSrc);
        const int32_t iir = vol(kIirVol), refl = vol(kReflVol);
        // One halfword back is where this side wrote two samples ago, as rpos has since moved by
        // one. It is the state of a one-pole filter: iir 0 holds it, and 0x7FFF moves it almost
        // fully to the new input.
        const int32_t samePrev = m(P(sameDst)), crossPrev = m(P(crossDst));
        const int32_t same =
            samePrev + int32_t((int64_t(in + mul(m(A(reg32(kSameSrc + lr))), refl) - samePrev) * iir) >> 15);
        const int32_t cross = crossPrev + int32_t((int64_t(in + mul(m(A(crossSrc)), refl) - crossPrev) * iir) >> 15);
        // The four writes follow all the reads above, which need the old contents; where
        // destinations coincide, the later write stands.
        memory_[A(sameDst)] = uint16_t(int16_t(clamp16(same)));
        memory_[A(crossDst)] = uint16_t(int16_t(clamp16(cross)));
        memory_[A(apf1Dst)] = uint16_t(int16_t(clamp16(apf1)));
        memory_[A(apf2Dst)] = uint16_t(int16_t(clamp16(apf2)));
    }

    int16_t* upThis = side == 0 ? c.upLeft : c.upRight;
    int16_t* upOther = side == 0 ? c.upRight : c.upLeft;
    upThis[pos] = upThis[pos + 64] = int16_t(clamp16(out));
    // The side not processed gets a 0, so both histories advance together and the up filter
    // interpolates between the real samples.
    upOther[pos] = upOther[pos + 64] = 0;
    c.ringPosition = (pos + 1) & 63;

    // Unlike the down filter's window, this one includes the entry just stored: for pos 5 it
    // covers 31 to 69, the last being the copy of entry 5.
    const int32_t start = (pos - 38) & 63;
    auto up = [&](const int16_t* window) {
        return referenceMix_ ? filter39(window, kUpWeights.w) : filterHalfBand(window, kUpWeights.w);
    };
    const int32_t upL = clamp16(up(c.upLeft + start) >> 15);
    const int32_t upR = clamp16(up(c.upRight + start) >> 15);
    return {mul(upL, evolL), mul(upR, evolR)};
}
