/*
 * Turns a VAG sample held in memory into mono 16-bit PCM. The magic and the big-endian header
 * fields are checked first, then each 16-byte frame is unpacked nibble by nibble, every value
 * being scaled and added to a prediction from the two samples before it. That history runs on
 * across frames, so they must be decoded in order from the first one.
 */
#include "audio/vag_decoder.h"

#include <algorithm>

namespace {
uint32_t readBigEndian32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

constexpr uint32_t kFrameBytes = 16;
constexpr uint32_t kSamplesPerFrame = 28;

// Prediction coefficients of filters 1 to 4; filters 0 and 5 to 7 predict nothing.
constexpr int32_t kCoefficients[5][2] = {{0, 0}, {60, 0}, {115, -52}, {98, -55}, {122, -60}};
}  // namespace

bool hasVagMagic(const uint8_t* bytes, uint32_t count) {
    if (!bytes || count < 4) return false;
    const bool forward = bytes[0] == 'V' && bytes[1] == 'A' && bytes[2] == 'G' && bytes[3] == 'p';
    const bool reverse = bytes[0] == 'p' && bytes[1] == 'G' && bytes[2] == 'A' && bytes[3] == 'V';
    return forward || reverse;
}

bool decodeVag(const uint8_t* bytes, uint32_t count, VagSample& out, std::string* problem) {
    if (problem) problem->clear();
    if (!bytes || count < kVagHeaderBytes || !hasVagMagic(bytes, count)) return false;
    const uint32_t headerRate = readBigEndian32(bytes + 16);
    if (headerRate > kVagHighestRate) {
        if (problem) *problem = "frequenza " + std::to_string(headerRate) + " Hz fuori misura, campione ignorato";
        out.pcm.clear();
        return false;
    }
    out.rate = headerRate == 0 ? kVagDefaultRate : static_cast<int32_t>(headerRate);
    const uint32_t dataSize = readBigEndian32(bytes + 12);
    // Rounds a partial frame up: 17 declared bytes make 2 frames, which the whole frames present
    // then limit. The sum is 64-bit because a size near 0xFFFFFFFF plus 15 would wrap in 32 bits.
    const uint64_t frames = (uint64_t(dataSize) + 15) / kFrameBytes;
    const uint64_t wholeFrames = (count - kVagHeaderBytes) / kFrameBytes;
    const uint64_t decoded = std::min(frames, wholeFrames);
    if (problem && uint64_t(dataSize) > uint64_t(count - kVagHeaderBytes)) {
        *problem = "dati dichiarati " + std::to_string(dataSize) + " byte, il file ne ha " +
                   std::to_string(count - kVagHeaderBytes) + ": decodifico quelli presenti";
    }
    out.pcm.clear();
    out.pcm.reserve(decoded * kSamplesPerFrame);

    int32_t s1 = 0;
    int32_t s2 = 0;
    for (uint64_t f = 0; f < decoded; ++f) {
        const uint8_t* frame = bytes + kVagHeaderBytes + f * kFrameBytes;
        int32_t shift = frame[0] & 0x0F;
        // Shifts 13 to 15 are replaced by 9, which also keeps 12 - shift below from going
        // negative.
        if (shift >= 13) shift = 9;
        const int32_t filter = (frame[0] >> 4) & 0x07;
        const int32_t c1 = filter <= 4 ? kCoefficients[filter][0] : 0;
        const int32_t c2 = filter <= 4 ? kCoefficients[filter][1] : 0;
        for (uint32_t i = 0; i < kSamplesPerFrame; ++i) {
            const uint8_t packed = frame[2 + i / 2];
            // The low nibble holds the earlier sample. As a signed 4-bit value 0xF is -1, which
            // shift 0 scales to -4096 and shift 12 leaves at -1.
            int32_t nibble = (i & 1) ? (packed >> 4) : (packed & 0x0F);
            if (nibble >= 8) nibble -= 16;
            // Integer division truncates toward zero, as the decoder must.
            const int32_t prediction = (c1 * s1 + c2 * s2 + 32) / 64;
            const int32_t sample = std::clamp(nibble * (1 << (12 - shift)) + prediction, -32768, 32767);
            out.pcm.push_back(static_cast<int16_t>(sample));
            // History keeps the clamped sample, not the raw sum, so the next prediction stays
            // within 32 bits.
            s2 = s1;
            s1 = sample;
        }
    }
    return true;
}
