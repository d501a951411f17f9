#pragma once
// Test helpers for the SPU2: a small PS ADPCM encoder (closed loop, best
// filter and shift per 28-sample block), block writers into sound memory and
// a voice set-up through the register window.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "audio/spu2.h"

namespace vektest {

struct AdpcmBlock {
    uint16_t halfwords[8] = {};
};

// rounding: the prediction's (... + 32) >> 6, else a plain >> 6.
inline int32_t decodeNibble(int32_t nibble, int32_t shift, int32_t filter, int32_t& s1, int32_t& s2,
                            bool rounding = true) {
    static constexpr int32_t c1[5] = {0, 60, 115, 98, 122};
    static constexpr int32_t c2[5] = {0, 0, -52, -55, -60};
    const int32_t p = s1 * c1[filter] + s2 * c2[filter];
    int32_t sample = (int32_t(int16_t(uint16_t(nibble << 12))) >> shift) + (rounding ? (p + 32) >> 6 : p / 64);
    sample = std::clamp(sample, -32768, 32767);
    s2 = s1;
    s1 = sample;
    return sample;
}

// Encodes samples (a multiple of 28 is not needed: the tail is zero) into
// blocks; flags of the last block are lastFlags.
inline std::vector<AdpcmBlock> encodeAdpcm(const std::vector<int16_t>& samples, uint8_t lastFlags = 0,
                                           int filters = 5) {
    std::vector<AdpcmBlock> blocks;
    int32_t s1 = 0, s2 = 0;
    for (size_t start = 0; start < samples.size(); start += 28) {
        int16_t in[28] = {};
        for (size_t i = 0; i < 28 && start + i < samples.size(); ++i) in[i] = samples[start + i];
        double bestError = 1e300;
        int bestShift = 0, bestFilter = 0;
        uint8_t bestNibbles[28] = {};
        for (int filter = 0; filter < filters; ++filter) {
            for (int shift = 0; shift <= 12; ++shift) {
                int32_t t1 = s1, t2 = s2;
                double error = 0;
                uint8_t nibbles[28];
                for (int i = 0; i < 28; ++i) {
                    static constexpr int32_t c1[5] = {0, 60, 115, 98, 122};
                    static constexpr int32_t c2[5] = {0, 0, -52, -55, -60};
                    const int32_t predicted = (t1 * c1[filter] + t2 * c2[filter] + 32) >> 6;
                    const double residual = double(in[i] - predicted);
                    int32_t nibble = int32_t(std::lround(residual * double(1 << shift) / 4096.0));
                    nibble = std::clamp(nibble, -8, 7);
                    nibbles[i] = uint8_t(nibble & 0xF);
                    const int32_t decoded = decodeNibble(nibble & 0xF, shift, filter, t1, t2);
                    error += double(decoded - in[i]) * double(decoded - in[i]);
                }
                if (error < bestError) {
                    bestError = error;
                    bestShift = shift;
                    bestFilter = filter;
                    std::copy(nibbles, nibbles + 28, bestNibbles);
                }
            }
        }
        AdpcmBlock block;
        block.halfwords[0] = uint16_t(bestShift | (bestFilter << 4));
        for (int i = 0; i < 28; ++i) {
            block.halfwords[1 + i / 4] |= uint16_t(bestNibbles[i] << (4 * (i % 4)));
            decodeNibble(bestNibbles[i], bestShift, bestFilter, s1, s2);
        }
        blocks.push_back(block);
    }
    if (!blocks.empty()) blocks.back().halfwords[0] |= uint16_t(lastFlags << 8);
    return blocks;
}

inline void writeBlocks(Spu2& spu, uint32_t address, const std::vector<AdpcmBlock>& blocks) {
    uint16_t* memory = spu.soundMemoryData();
    for (size_t b = 0; b < blocks.size(); ++b) {
        for (int i = 0; i < 8; ++i) memory[(address + 8 * b + i) & 0xFFFFF] = blocks[b].halfwords[i];
    }
}

// A block of 28 equal nibbles with the given header fields.
inline AdpcmBlock flatBlock(uint8_t flags, int shift = 0, int filter = 0, uint8_t nibble = 1) {
    AdpcmBlock block;
    block.halfwords[0] = uint16_t((shift & 0xF) | ((filter & 7) << 4) | (flags << 8));
    for (int i = 1; i < 8; ++i) block.halfwords[i] = uint16_t(nibble * 0x1111);
    return block;
}

inline std::vector<int16_t> sine(double hz, double amplitude, size_t count) {
    std::vector<int16_t> samples(count);
    for (size_t i = 0; i < count; ++i) {
        samples[i] = int16_t(std::lround(amplitude * std::sin(2.0 * M_PI * hz * double(i) / 48000.0)));
    }
    return samples;
}

inline constexpr uint32_t kAdsr1Instant = 0x000F;  // attack +7 << 11 a sample, decay straight to sustain
inline constexpr uint32_t kAdsr2Hold = 0x1FC0;     // sustain without steps, release at once

inline void setWord(Spu2& spu, uint32_t offset, uint32_t value) {
    spu.writeRegister(offset, uint16_t(value >> 16));
    spu.writeRegister(offset + 2, uint16_t(value));
}

// Voice n of core: start address, pitch, volumes and envelope, mixed dry to
// both sides, the core's dry voices to its output at full master volume.
inline void setUpVoice(Spu2& spu, uint32_t core, uint32_t n, uint32_t ssa, uint16_t pitch,
                       uint16_t adsr1 = kAdsr1Instant, uint16_t adsr2 = kAdsr2Hold, uint16_t volume = 0x3FFF) {
    const uint32_t base = core * 0x400;
    const uint32_t voice = base + 16 * n;
    spu.writeRegister(voice + 0x0, volume);
    spu.writeRegister(voice + 0x2, volume);
    spu.writeRegister(voice + 0x4, pitch);
    spu.writeRegister(voice + 0x6, adsr1);
    spu.writeRegister(voice + 0x8, adsr2);
    setWord(spu, base + 0x1C0 + 12 * n, ssa);
    auto orMask = [&](uint32_t reg) {
        const uint32_t lo = spu.readRegister(base + reg), hi = spu.readRegister(base + reg + 2);
        const uint32_t mask = (lo | (hi << 16)) | (1u << n);
        spu.writeRegister(base + reg, uint16_t(mask));
        spu.writeRegister(base + reg + 2, uint16_t(mask >> 16));
    };
    orMask(0x188);
    orMask(0x190);
    spu.writeRegister(base + 0x198, uint16_t(spu.readRegister(base + 0x198) | 0xC00));
    const uint32_t volumes = core == 0 ? 0x760 : 0x788;
    spu.writeRegister(volumes + 0x0, 0x8000);
    spu.writeRegister(volumes + 0x2, 0x8000);
    if (core == 0) {  // core 0's output reaches the frame through core 1's external input
        spu.writeRegister(0x788 + 0x8, 0x7FFF);
        spu.writeRegister(0x788 + 0xA, 0x7FFF);
        spu.writeRegister(0x400 + 0x198, uint16_t(spu.readRegister(0x400 + 0x198) | 0x00C));
        spu.writeRegister(0x788 + 0x0, 0x8000);
        spu.writeRegister(0x788 + 0x2, 0x8000);
    }
}

inline void keyOn(Spu2& spu, uint32_t core, uint32_t n) {
    spu.writeRegister(core * 0x400 + (n < 16 ? 0x1A0 : 0x1A2), uint16_t(n < 16 ? 1u << n : 1u << (n - 16)));
}

}  // namespace vektest
