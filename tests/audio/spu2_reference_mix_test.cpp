// The mixer's tight voice step and reverb filters against the plain
// per-sample ones (Spu2::setReferenceMix): two SPU2s given the same busy
// scene — both cores' 48 voices at many pitches, every envelope phase and
// volume mode, all block filters and shifts, loops that end and repeat,
// IRQ addresses in the voices' way, key on and off, NAX and ENVX writes in
// the middle, reverb on both cores over a work area one voice plays from —
// give the same frames, registers, interrupts and sound memory.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

#include "audio/spu2.h"
#include "tests/audio/adpcm_fixture.h"

namespace vektest {
namespace {

// Writes one register on both.
struct Pair {
    std::unique_ptr<Spu2> fast = std::make_unique<Spu2>();
    std::unique_ptr<Spu2> reference = std::make_unique<Spu2>();

    Pair() { reference->setReferenceMix(true); }
    void write(uint32_t offset, uint16_t value) {
        fast->writeRegister(offset, value);
        reference->writeRegister(offset, value);
    }
    void word(uint32_t offset, uint32_t value) {
        write(offset, uint16_t(value >> 16));
        write(offset + 2, uint16_t(value));
    }
    void blocks(uint32_t address, const std::vector<AdpcmBlock>& blocks) {
        writeBlocks(*fast, address, blocks);
        writeBlocks(*reference, address, blocks);
    }
};

void expectSameVoice(const Spu2Voice& a, const Spu2Voice& b, const char* where) {
    EXPECT_EQ(a.nax, b.nax) << where;
    EXPECT_EQ(a.lsa, b.lsa) << where;
    EXPECT_EQ(a.envelopeLevel, b.envelopeLevel) << where;
    EXPECT_EQ(a.envelopeCounter, b.envelopeCounter) << where;
    EXPECT_EQ(a.phase, b.phase) << where;
    EXPECT_EQ(a.volumeLeft, b.volumeLeft) << where;
    EXPECT_EQ(a.volumeRight, b.volumeRight) << where;
    EXPECT_EQ(a.sweepCounterLeft, b.sweepCounterLeft) << where;
    EXPECT_EQ(a.sweepCounterRight, b.sweepCounterRight) << where;
    EXPECT_EQ(a.pitchCounter, b.pitchCounter) << where;
    EXPECT_EQ(a.decodePosition, b.decodePosition) << where;
    EXPECT_EQ(a.blockFlags, b.blockFlags) << where;
    EXPECT_EQ(a.s1, b.s1) << where;
    EXPECT_EQ(a.s2, b.s2) << where;
    EXPECT_EQ(a.p0, b.p0) << where;
    EXPECT_EQ(a.p1, b.p1) << where;
    EXPECT_EQ(a.p2, b.p2) << where;
    EXPECT_EQ(a.p3, b.p3) << where;
    EXPECT_EQ(std::vector<int16_t>(a.block, a.block + 28), std::vector<int16_t>(b.block, b.block + 28)) << where;
}

void expectSameState(Pair& p, const char* where) {
    for (uint32_t offset = 0; offset < 0x800; offset += 2) {
        ASSERT_EQ(p.fast->readRegister(offset), p.reference->readRegister(offset))
            << where << ": register " << std::hex << offset;
    }
    for (int core = 0; core < 2; ++core) {
        for (int n = 0; n < 24; ++n) expectSameVoice(p.fast->core(core).voices[n], p.reference->core(core).voices[n], where);
    }
    EXPECT_EQ(p.fast->statistics().irqs, p.reference->statistics().irqs) << where;
    for (;;) {
        const int32_t line = p.fast->takeInterrupt();
        ASSERT_EQ(line, p.reference->takeInterrupt()) << where;
        if (line < 0) break;
    }
}

// 20 blocks of noise-like sound whose headers run through every filter and
// shift (the out-of-range ones too), loop start on the first block.
std::vector<AdpcmBlock> soundBlocks(std::mt19937& random, uint8_t lastFlags) {
    std::vector<AdpcmBlock> blocks(20);
    for (size_t b = 0; b < blocks.size(); ++b) {
        const uint32_t header = random();
        blocks[b].halfwords[0] = uint16_t((header & 0xF) | (((header >> 4) % 6) << 4));
        for (int i = 1; i < 8; ++i) blocks[b].halfwords[i] = uint16_t(random());
    }
    blocks.front().halfwords[0] |= 0x0400;
    blocks.back().halfwords[0] |= uint16_t(lastFlags << 8);
    return blocks;
}

TEST(Spu2ReferenceMix, TheTightVoiceStepAndFiltersGiveThePlainOnesResultsBitForBit) {
    Pair p;
    std::mt19937 random(52);
    // Per voice: pitch, ADSR1, ADSR2, VOLL, VOLR — the phases' fast and slow,
    // linear and exponential rates, held rates, fixed and sweeping volumes.
    const uint16_t pitches[] = {0x0000, 0x0001, 0x0400, 0x0FFF, 0x1000, 0x1001, 0x1800, 0x2000,
                                0x2AAA, 0x3FFF, 0x4000, 0xFFFF, 0x0C35, 0x1555, 0x0800, 0x3000};
    const uint16_t adsr1s[] = {0x000F, 0x1A8A, 0xAC05, 0x7F0F, 0x3700, 0x8F3A, 0x0003, 0x2C74, 0x00F5};
    const uint16_t adsr2s[] = {0x1FC0, 0x4E4A, 0x0B00, 0xCB2B, 0x8A20, 0x5FC5, 0x0000, 0xC7E3};
    const uint16_t volumes[] = {0x3FFF, 0x7FFF, 0x4000, 0x1234, 0x8040, 0x9012, 0xA055, 0xB07F,
                                0xC011, 0xD020, 0xE033, 0xF044, 0x8000, 0xFF7F, 0x0000, 0x6000};
    for (uint32_t v = 0; v < 48; ++v) {
        const uint32_t core = v / 24, n = v % 24, address = 0x2000 + v * 0x100;
        // Every third stream repeats from its loop start, the others end.
        p.blocks(address, soundBlocks(random, v % 3 == 0 ? 0x03 : 0x01));
        const uint32_t base = core * 0x400, voice = base + 16 * n;
        p.write(voice + 0x0, volumes[v % 16]);
        p.write(voice + 0x2, volumes[(v * 7 + 3) % 16]);
        p.write(voice + 0x4, pitches[v % 16]);
        p.write(voice + 0x6, adsr1s[v % 9]);
        p.write(voice + 0x8, adsr2s[(v / 2) % 8]);
        p.word(base + 0x1C0 + 12 * n, address);
        if (v % 5 == 0) p.word(base + 0x1C0 + 12 * n + 4, address + 0x40);  // LSA written before key-on
    }
    // Voice 23 of core 1 plays from inside core 0's reverb work area.
    p.word(0x400 + 0x1C0 + 12 * 23, 0x60100);
    for (uint32_t core = 0; core < 2; ++core) {
        const uint32_t base = core * 0x400, volumeBlock = core == 0 ? 0x760 : 0x788;
        p.word(base + 0x188, 0xFFFFFF);
        p.word(base + 0x18C, 0xAAAAAA);
        p.word(base + 0x190, 0x7FFFFF);
        p.word(base + 0x194, 0x555555);
        p.write(base + 0x198, core == 0 ? 0xF00 : 0xF0F);
        p.word(base + 0x2E0, 0x60000 + core * 0x8000);  // ESA
        p.write(base + 0x33C, uint16_t(6 + core));      // EEA
        for (uint32_t i = 0; i < 22; ++i) p.word(base + 0x2E4 + 4 * i, 0x40 + 0x1F3 * i);
        for (uint32_t i = 0; i < 10; ++i) p.write(volumeBlock + 0x14 + 2 * i, uint16_t(0x2000 + 0x500 * i));
        p.write(volumeBlock + 0x0, 0x3FFF);
        p.write(volumeBlock + 0x2, 0x8000);
        p.write(volumeBlock + 0x4, 0x5000);
        p.write(volumeBlock + 0x6, 0xB000);
        p.write(volumeBlock + 0x8, 0x7FFF);
        p.write(volumeBlock + 0xA, 0x6000);
        p.write(base + 0x19A, 0x80C0);  // reverb writes, IRQ watch
    }
    p.word(0x19C, 0x2000 + 5 * 0x100 + 0x18);  // in the way of core 0's voice 5
    p.word(0x59C, 0x2000 + 40 * 0x100 + 0x50);
    p.word(0x1A0, 0xFFFFFF);
    p.word(0x5A0, 0xFFFFFF);

    // Frames, then a change to both; the state is compared at every change.
    struct Step {
        int frames;
        uint32_t offset;
        uint16_t value;
        const char* what;
    };
    const Step steps[] = {
        {700, 0x1A4, 0x0F0F, "key-off of eight core 0 voices"},
        {900, 0x5A2, 0x00F0, "key-on of four core 1 voices again"},
        {400, 0x1CA + 12 * 3, 0x2800, "NAX of a playing voice"},
        {333, 0x00A + 16 * 9, 0x7000, "ENVX of a playing voice"},
        {250, 0x004 + 16 * 2, 0x1F00, "a new pitch"},
        {100, 0x00A + 16 * 17, 0x1000, "ENVX under the sustain level of a slow decay"},
        {100, 0x00A + 16 * 21, 0x7FFE, "ENVX just under the top of a held attack"},
        {1200, 0x19A, 0x0000, "core 0's IRQ watch and reverb writes off"},
        {500, 0x19A, 0x80C0, "and on again"},
        {300, 0x344, 0x0000, "a STATX write"},
        {1500, 0x5A4, 0xFFFF, "key-off of core 1's low voices"},
        {2000, 0x1A0, 0x00FF, "key-on of core 0's low voices"},
        {3000, 0, 0, "the end"},
    };
    int frame = 0;
    int32_t loudest = 0;
    for (const Step& step : steps) {
        for (int i = 0; i < step.frames; ++i, ++frame) {
            const Spu2Frame a = p.fast->mixSample(), b = p.reference->mixSample();
            ASSERT_EQ(a.left, b.left) << "frame " << frame;
            ASSERT_EQ(a.right, b.right) << "frame " << frame;
            loudest = std::max({loudest, std::abs(a.left), std::abs(a.right)});
        }
        expectSameState(p, step.what);
        if (HasFatalFailure()) return;
        if (step.offset != 0) p.write(step.offset, step.value);
    }
    EXPECT_GT(p.fast->statistics().irqs, 0u) << "the IRQ addresses were hit";
    EXPECT_GT(loudest, 1000) << "the voices are heard";
    int ended = 0;
    for (const Spu2Voice& v : p.fast->core(1).voices) ended += v.phase == Spu2Voice::Off;
    EXPECT_GT(ended, 0) << "some streams ended at their loop end";
    EXPECT_NE(p.fast->readRegister(0x740), 0) << "and raised their ENDX bits";
    for (uint32_t a = 0; a < Spu2::kSoundMemoryHalfwords; ++a) {
        ASSERT_EQ(p.fast->soundMemory(a), p.reference->soundMemory(a)) << "sound memory at " << std::hex << a;
    }
}

// The decoder's clamp at both edges: a first sample that lands exactly on,
// just inside and just outside -32768..32767, for each filter that can get
// there (filter 1 peaks near 30,700), against the plain decode of the test
// helpers.
TEST(Spu2ReferenceMix, BlockDecodingClampsExactlyAtTheEdges) {
    auto spu = std::make_unique<Spu2>();
    static constexpr int32_t c1[5] = {0, 60, 115, 98, 122}, c2[5] = {0, 0, -52, -55, -60};
    const int32_t targets[] = {32766, 32767, 32768, 32769, -32767, -32768, -32769, -32770};
    for (int filter = 2; filter <= 4; ++filter) {
        for (const int32_t target : targets) {
            // An s1 (with s2 at the far edge) and a nibble at shift 12 whose
            // first sample, unclamped, is the target.
            const int32_t s2 = target > 0 ? -32768 : 32767;
            bool found = false;
            for (int32_t s1 = -32768; s1 <= 32767 && !found; ++s1) {
                const int32_t predicted = (s1 * c1[filter] + s2 * c2[filter] + 32) >> 6;
                const int32_t raw = target - predicted;
                if (raw < -8 || raw > 7) continue;
                found = true;
                AdpcmBlock block = flatBlock(0, 12, filter, 0);
                block.halfwords[1] = uint16_t((block.halfwords[1] & 0xFFF0) | (raw & 0xF));
                for (int i = 2; i < 8; ++i) block.halfwords[i] = uint16_t(0x7F80 + 0x1357 * i);
                writeBlocks(*spu, 0x400, {block});
                Spu2Voice v;
                v.nax = 0x400;
                v.s1 = s1;
                v.s2 = s2;
                spu->decodeVoiceBlock(v);
                int32_t t1 = s1, t2 = s2;
                for (int i = 0; i < 28; ++i) {
                    const int32_t nibble = (block.halfwords[1 + i / 4] >> (4 * (i % 4))) & 0xF;
                    ASSERT_EQ(v.block[i], decodeNibble(nibble, 12, filter, t1, t2))
                        << "filter " << filter << " target " << target << " sample " << i;
                }
                EXPECT_EQ(v.block[0], std::clamp(target, -32768, 32767));
            }
            EXPECT_TRUE(found) << "filter " << filter << " target " << target;
        }
    }
}

}  // namespace
}  // namespace vektest
