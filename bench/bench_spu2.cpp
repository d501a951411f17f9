// The SPU2's mix for one second of 48 kHz output: 48 keyed voices (both
// cores, pitch varied, envelopes running) beside a plain reference that
// decodes, interpolates and sums the same 48 ADPCM streams over flat arrays
// and beside the SPU2's own plain voice step; and the whole mix with reverb
// on both cores beside the voices alone. One iteration is one second of
// sound, so its time over a second is the share of one core.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "audio/spu2.h"
#include "tests/audio/adpcm_fixture.h"

namespace {

constexpr int kVoices = 48;
constexpr int kBlocks = 64;
constexpr int kFramesPerSecond = 48000;

const std::vector<vektest::AdpcmBlock>& stream() {
    static const std::vector<vektest::AdpcmBlock> blocks = [] {
        std::vector<int16_t> samples(28 * kBlocks);
        for (size_t i = 0; i < samples.size(); ++i) {
            samples[i] = int16_t(9000.0 * std::sin(double(i) * 0.07) + 4000.0 * std::sin(double(i) * 0.31));
        }
        std::vector<vektest::AdpcmBlock> encoded = vektest::encodeAdpcm(samples, 0x03);
        encoded.front().halfwords[0] |= 0x0600;  // loop start and repeat on the first block
        for (auto& b : encoded) b.halfwords[0] |= 0x0200;
        return encoded;
    }();
    return blocks;
}

uint16_t pitchOf(int voice) { return uint16_t(0x0800 + voice * 0x0111); }

std::unique_ptr<Spu2> voicesPlaying(bool reverb) {
    auto spu = std::make_unique<Spu2>();
    for (int v = 0; v < kVoices; ++v) {
        const uint32_t core = uint32_t(v / 24), n = uint32_t(v % 24);
        const uint32_t address = 0x1000 + uint32_t(v) * 8 * kBlocks;
        vektest::writeBlocks(*spu, address, stream());
        // Attack, decay to a sustain that keeps decreasing slowly.
        vektest::setUpVoice(*spu, core, n, address, pitchOf(v), 0x1A8A, 0x4E4A, 0x1800);
        const uint32_t base = core * 0x400;
        spu->writeRegister(base + 0x18C, 0xFFFF);
        spu->writeRegister(base + 0x18E, 0x00FF);
        spu->writeRegister(base + 0x194, 0xFFFF);
        spu->writeRegister(base + 0x196, 0x00FF);
    }
    if (reverb) {
        for (uint32_t core = 0; core < 2; ++core) {
            const uint32_t base = core * 0x400, volumes = core == 0 ? 0x760 : 0x788;
            vektest::setWord(*spu, base + 0x2E0, 0x60000 + core * 0x10000);
            spu->writeRegister(base + 0x33C, uint16_t(6 + core));
            for (uint32_t i = 0; i < 22; ++i) vektest::setWord(*spu, base + 0x2E4 + 4 * i, 0x200 + 0x2F3 * i);
            for (uint32_t i = 0; i < 10; ++i) spu->writeRegister(volumes + 0x14 + 2 * i, uint16_t(0x2000 + 0x300 * i));
            spu->writeRegister(volumes + 0x4, 0x2000);
            spu->writeRegister(volumes + 0x6, 0x2000);
            spu->writeRegister(base + 0x19A, 0x8080);
            spu->writeRegister(base + 0x198, uint16_t(spu->readRegister(base + 0x198) | 0x300));
        }
    }
    spu->writeRegister(0x1A0, 0xFFFF);
    spu->writeRegister(0x1A2, 0x00FF);
    spu->writeRegister(0x5A0, 0xFFFF);
    spu->writeRegister(0x5A2, 0x00FF);
    return spu;
}

void runSecond(benchmark::State& state, bool reverb, bool plainStep = false) {
    auto spu = voicesPlaying(reverb);
    spu->setReferenceMix(plainStep);
    int64_t sum = 0;
    for (auto _ : state) {
        for (int i = 0; i < kFramesPerSecond; ++i) sum += spu->mixSample().left;
        benchmark::DoNotOptimize(sum);
    }
    state.counters["core_share_pct"] = benchmark::Counter(
        double(state.iterations()) / 100.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_Spu2Voices48(benchmark::State& state) { runSecond(state, false); }
// The same through the SPU2's plain per-sample voice step, which the mixer's
// tight one matches bit for bit.
void BM_Spu2Voices48PlainStep(benchmark::State& state) { runSecond(state, false, true); }
void BM_Spu2MixWithReverb48(benchmark::State& state) { runSecond(state, true); }

// The plain reference: the same blocks in a flat array, decoded 28 samples
// at a time, interpolated at the same pitches and summed, with a fixed gain
// in place of the envelope and volumes.
void BM_Spu2VoicesReference48(benchmark::State& state) {
    const std::vector<vektest::AdpcmBlock>& blocks = stream();
    struct Voice {
        uint32_t pitch, counter = 0;
        int block = 0, position = 28;
        int32_t s1 = 0, s2 = 0, p[4] = {};
        int16_t decoded[28] = {};
    };
    std::vector<Voice> voices(kVoices);
    for (int v = 0; v < kVoices; ++v) voices[size_t(v)].pitch = pitchOf(v);
    static constexpr int32_t c1[5] = {0, 60, 115, 98, 122}, c2[5] = {0, 0, -52, -55, -60};
    int64_t total = 0;
    for (auto _ : state) {
        for (int i = 0; i < kFramesPerSecond; ++i) {
            int64_t left = 0, right = 0;
            for (Voice& v : voices) {
                v.counter += v.pitch;
                while (v.counter >= 0x1000) {
                    v.counter -= 0x1000;
                    if (v.position >= 28) {
                        const uint16_t* h = blocks[size_t(v.block)].halfwords;
                        const int shift = h[0] & 0xF, filter = std::min((h[0] >> 4) & 7, 4);
                        for (int k = 0; k < 28; ++k) {
                            const int nibble = (h[1 + k / 4] >> (4 * (k & 3))) & 0xF;
                            int32_t s = (int32_t(int16_t(uint16_t(nibble << 12))) >> shift) +
                                        ((v.s1 * c1[filter] + v.s2 * c2[filter] + 32) >> 6);
                            s = std::clamp(s, -32768, 32767);
                            v.decoded[k] = int16_t(s);
                            v.s2 = v.s1;
                            v.s1 = s;
                        }
                        v.block = (v.block + 1) % kBlocks;
                        v.position = 0;
                    }
                    v.p[0] = v.p[1];
                    v.p[1] = v.p[2];
                    v.p[2] = v.p[3];
                    v.p[3] = v.decoded[v.position++];
                }
                const float x = float(v.counter) / 4096.0f;
                const float p0 = float(v.p[0]), p1 = float(v.p[1]), p2 = float(v.p[2]), p3 = float(v.p[3]);
                const float out = p1 + 0.5f * x *
                                           ((p2 - p0) + x * ((2.0f * p0 - 5.0f * p1 + 4.0f * p2 - p3) +
                                                             x * (3.0f * (p1 - p2) + p3 - p0)));
                const int32_t sample = (int32_t(out) * 0x3000) >> 15;
                left += sample;
                right += sample;
            }
            total += std::clamp<int64_t>(left, -32768, 32767) + std::clamp<int64_t>(right, -32768, 32767);
        }
        benchmark::DoNotOptimize(total);
    }
    state.counters["core_share_pct"] = benchmark::Counter(
        double(state.iterations()) / 100.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

}  // namespace

BENCHMARK(BM_Spu2Voices48)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Spu2Voices48PlainStep)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Spu2VoicesReference48)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Spu2MixWithReverb48)->Unit(benchmark::kMillisecond);
