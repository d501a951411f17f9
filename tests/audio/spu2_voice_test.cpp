// The SPU2's voices: the live register values, ADPCM blocks with their
// clamps and loop flags, pitch with interpolation, the ADSR envelope and
// the interrupt queue.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "audio/spu2.h"
#include "tests/audio/adpcm_fixture.h"
#include "tests/support/mips_cross.h"
#include "tests/support/temp_dir.h"

namespace vektest {
namespace {

// The voice tests put ADPCM blocks in sound memory, set up and key on voices through registers,
// mix one frame per mixSample call, then check voice state, registers or output. Blocks go in
// before mixing, since a voice fetches them as it plays. Addresses count halfwords, so a 16-byte
// block moves NAX by 8, and at PITCH 0x1000 it lasts 28 frames. The decoder tests skip the mixing
// and call decodeVoiceBlock on a voice of their own, giving it a NAX and, where it matters,
// history samples. No Spu2 is shared between tests.
std::unique_ptr<Spu2> makeSpu() { return std::make_unique<Spu2>(); }

TEST(Spu2Registers, LiveValuesAndStoredValuesReadBackAsTheTableSays) {
    auto spu = makeSpu();
    struct Case {
        uint32_t offset;
        uint16_t written;
        uint16_t read;
        const char* what;
    };
    // The rows run in order on one Spu2, so a write stays in force for the rows after it. Read
    // differs from written where a register keeps fewer bits (0x8123 & 0x7FFF = 0x0123) or shows
    // live state. The KON row writes 0 so that it starts no voice.
    const Case cases[] = {
        {0x00A, 0x8123, 0x0123, "ENVX keeps 15 bits of the level"},
        {0x40C, 0x5555, 0x0000, "VOLXL reads the current volume, not the file"},
        {0x1C8, 0x001F, 0x000F, "NAX high keeps 4 bits"},
        {0x1CA, 0xABCD, 0xABCD, "NAX low"},
        {0x5A8, 0x0013, 0x0003, "core 1 TSA high"},
        {0x340, 0xFFFF, 0x0000, "ENDX reads the live bits"},
        {0x1A0, 0x0000, 0x0000, "KON with no bits reads back the file"},
        {0x1C0, 0x001F, 0x001F, "SSA high reads the file"},
        {0x198, 0x0FFF, 0x0FFF, "MMIX"},
        {0x344, 0x0080, 0x0080, "STATX"},
        {0x76C, 0x1234, 0x1234, "the volume block reads the file"},
        {0x7C2, 0x0004, 0x0004, "IRQINFO"},
        {0x2E2, 0x4321, 0x4321, "ESA low reads the file"},
    };
    for (const Case& c : cases) {
        spu->writeRegister(0x1F900000 + c.offset, c.written);
        EXPECT_EQ(spu->readRegister(c.offset), c.read) << c.what;
    }
    // An ENDX write clears only where it has ones.
    spu->core(0).endx = 0xFFFFFF;
    spu->writeRegister(0x340, 0);
    EXPECT_EQ(spu->core(0).endx, 0xFFFFFFu);
    // The 24 flags span two registers. 0xFFFF clears voices 0 to 15 and the 1 below clears voice
    // 16 alone, which leaves 0xFE for voices 17 to 23.
    spu->writeRegister(0x340, 0xFFFF);
    spu->writeRegister(0x342, 0x0001);
    EXPECT_EQ(spu->readRegister(0x340), 0);
    EXPECT_EQ(spu->readRegister(0x342), 0x00FE);
    // EEA high makes the whole end address.
    spu->writeRegister(0x33C, 0x0041);
    // Bits above the 20-bit address are dropped, so 0x41 counts as 1, and the low 16 bits are
    // filled with ones.
    EXPECT_EQ(spu->core(0).eea, 0x1FFFFu);
}

TEST(Spu2Voices, AKeyedSineComesOutOfTheVoiceStepAbove30dB) {
    auto spu = makeSpu();
    const std::vector<int16_t> tone = sine(1000.0, 16000.0, 28 * 200);
    writeBlocks(*spu, 0x2000, encodeAdpcm(tone, 0x01));
    setUpVoice(*spu, 1, 0, 0x2000, 0x1000);
    keyOn(*spu, 1, 0);
    std::vector<double> out;
    for (size_t i = 0; i < tone.size(); ++i) out.push_back(spu->mixSample().left);

    // At PITCH 0x1000 the interpolation sits on p1, two samples behind the newest.
    double signal = 0, cross = 0;
    // The first 50 frames are left out so that the voice's start does not count. Each output frame
    // is paired with the tone sample two places earlier; without that shift the delay itself would
    // count as noise.
    for (size_t i = 50; i + 2 < out.size(); ++i) {
        signal += double(tone[i - 2]) * tone[i - 2];
        cross += out[i] * tone[i - 2];
    }
    // The least-squares scale between tone and output. Taking it out first means that the noise
    // below holds only what a plain volume change cannot explain; 30 dB allows it a thousandth of
    // the tone's energy.
    const double gain = cross / signal;
    double noise = 0;
    for (size_t i = 50; i + 2 < out.size(); ++i) {
        const double e = out[i] - gain * tone[i - 2];
        noise += e * e;
    }
    EXPECT_GT(gain, 0.99);
    EXPECT_GE(10.0 * std::log10(signal / noise), 30.0);
}

TEST(Spu2Voices, PitchIsCappedAndPitchZeroHoldsTheVoice) {
    auto spu = makeSpu();
    // Eight blocks hold 224 samples, more than the 160 or so that 40 frames at nearly four samples
    // a frame use up, so no voice runs off the data.
    writeBlocks(*spu, 0x1000, std::vector<AdpcmBlock>(8, flatBlock(0x02, 12, 0, 2)));
    setUpVoice(*spu, 0, 0, 0x1000, 0x4000);
    setUpVoice(*spu, 0, 1, 0x1000, 0x3FFF);
    setUpVoice(*spu, 0, 2, 0x1000, 0x0000);
    // One write keys all three voices, so they start on the same frame and their positions can be
    // compared directly.
    spu->writeRegister(0x1A0, 0x7);
    for (int i = 0; i < 40; ++i) spu->mixSample();
    const Spu2Voice& fast = spu->core(0).voices[0];
    const Spu2Voice& capped = spu->core(0).voices[1];
    const Spu2Voice& still = spu->core(0).voices[2];
    // Without the cap, 0x4000 would gain one count a frame on 0x3FFF, 40 by now, and the counters
    // would differ.
    EXPECT_EQ(fast.nax, capped.nax);
    EXPECT_EQ(fast.pitchCounter, capped.pitchCounter);
    EXPECT_EQ(fast.decodePosition, capped.decodePosition);
    EXPECT_EQ(still.nax, 0x1000u) << "PITCH 0 fetches nothing";
    EXPECT_EQ(still.envelopeLevel, 0x7FFF) << "its envelope goes on";
}

// The end flag does not act when its block is fetched. It takes effect when the next block is
// needed, here in frame 29, so all 28 samples are still heard. ENDX, the phase and the envelope
// then change together.
TEST(Spu2Voices, ALoopEndWithoutRepeatEndsTheVoiceWhenItsSuccessorIsNeeded) {
    auto spu = makeSpu();
    writeBlocks(*spu, 0x3000, {flatBlock(0x01)});
    setUpVoice(*spu, 0, 5, 0x3000, 0x1000);
    setWord(*spu, 0x1C0 + 12 * 5 + 4, 0x7000);  // LSA
    keyOn(*spu, 0, 5);
    for (int i = 0; i < 28; ++i) spu->mixSample();
    EXPECT_NE(spu->core(0).voices[5].phase, Spu2Voice::Off) << "28 samples come from the one block";
    EXPECT_EQ(spu->readRegister(0x340) & 0x20, 0);
    spu->mixSample();
    EXPECT_EQ(spu->core(0).voices[5].phase, Spu2Voice::Off);
    EXPECT_EQ(spu->readRegister(0x340) & 0x20, 0x20);
    EXPECT_EQ(spu->readRegister(0x1C0 + 12 * 5 + 0xA), 0x7000) << "NAX is left at LSA";
    EXPECT_EQ(spu->readRegister(0x00A + 16 * 5), 0);
    // A loop end with repeat goes on at LSA.
    writeBlocks(*spu, 0x3000, {flatBlock(0x03)});
    // LSA is still 0x7000 from above, because neither block carries the loop start flag (4) that
    // could move it. Frames 29 and 30 play from 0x7000, and fetching that block leaves NAX at
    // 0x7008.
    writeBlocks(*spu, 0x7000, {flatBlock(0x02)});
    keyOn(*spu, 0, 5);
    for (int i = 0; i < 30; ++i) spu->mixSample();
    EXPECT_NE(spu->core(0).voices[5].phase, Spu2Voice::Off);
    EXPECT_EQ(spu->core(0).voices[5].nax, 0x7008u);
}

TEST(Spu2Voices, LoopStartBlocksMoveLsaUnlessItWasWritten) {
    auto spu = makeSpu();
    // Blocks lie at 0x4000, 0x4008, 0x4010 and 0x4018. The first and third carry the loop start
    // flag, so each of those sets LSA to its own address when nothing holds it.
    writeBlocks(*spu, 0x4000, {flatBlock(0x06), flatBlock(0x02), flatBlock(0x06), flatBlock(0x02)});
    setUpVoice(*spu, 0, 0, 0x4000, 0x1000);
    const uint32_t lsa = 0x1C0 + 4;
    keyOn(*spu, 0, 0);
    spu->mixSample();
    EXPECT_EQ(spu->core(0).voices[0].lsa, 0x4000u) << "no LSA write: the block sets it";

    setWord(*spu, lsa, 0x9000);  // written while the note plays: fixed at once
    // Blocks end after 28 and 56 frames, so 60 more are enough to fetch the flagged block at
    // 0x4010, which would move LSA if the write did not hold it.
    for (int i = 0; i < 60; ++i) spu->mixSample();
    EXPECT_EQ(spu->core(0).voices[0].lsa, 0x9000u);

    keyOn(*spu, 0, 0);  // the write held for that note; the next key-on is the write's
    for (int i = 0; i < 60; ++i) spu->mixSample();
    EXPECT_EQ(spu->core(0).voices[0].lsa, 0x9000u) << "the LSA written before this key-on holds";
    keyOn(*spu, 0, 0);
    for (int i = 0; i < 60; ++i) spu->mixSample();
    EXPECT_EQ(spu->core(0).voices[0].lsa, 0x4010u) << "without a new write the blocks move it again";
}

TEST(Spu2Voices, OutOfRangeShiftsAndFiltersDecodeAsTheLargestValidOnes) {
    auto spu = makeSpu();
    struct Case {
        int header;
        int equivalent;
    };
    // The header's low four bits are the shift and the next three the filter. Shifts 13 to 15
    // decode as 9, and filters 5 to 7 as 4, so 0x7F (filter 7, shift 15) must match 0x49.
    const Case cases[] = {{0x0D, 0x09}, {0x0E, 0x09}, {0x0F, 0x09}, {0x50, 0x40}, {0x70, 0x40}, {0x7F, 0x49}};
    for (const Case& c : cases) {
        AdpcmBlock odd = flatBlock(0, 0, 0, 0x9), plain = odd;
        // Both blocks get the same varied nibbles, so the header is the one thing that differs
        // between them.
        for (int i = 1; i < 8; ++i) odd.halfwords[i] = plain.halfwords[i] = uint16_t(0x7F19 + i * 0x1234);
        odd.halfwords[0] = uint16_t(c.header);
        plain.halfwords[0] = uint16_t(c.equivalent);
        writeBlocks(*spu, 0x100, {odd});
        writeBlocks(*spu, 0x200, {plain});
        Spu2Voice a, b;
        a.nax = 0x100;
        b.nax = 0x200;
        // Large history values make the prediction count from the first sample, so a wrong filter
        // choice shows at once.
        a.s1 = b.s1 = 20000;
        a.s2 = b.s2 = -30000;
        spu->decodeVoiceBlock(a);
        spu->decodeVoiceBlock(b);
        EXPECT_EQ(std::vector<int16_t>(a.block, a.block + 28), std::vector<int16_t>(b.block, b.block + 28))
            << std::hex << c.header;
        for (int16_t s : a.block) EXPECT_TRUE(s >= -32768 && s <= 32767);
    }
    // A large prediction clamps rather than wrapping.
    AdpcmBlock loud = flatBlock(0, 0, 1, 0x7);
    writeBlocks(*spu, 0x300, {loud});
    Spu2Voice v;
    v.nax = 0x300;
    // Shift 0 turns nibble 7 into 7 << 12 = 28672, and filter 1 adds nearly all of the previous
    // sample. The sum passes 32767 each time, so the block stays at the limit to its last sample.
    v.s1 = 32767;
    spu->decodeVoiceBlock(v);
    EXPECT_EQ(v.block[27], 32767);
}

// The envelope, one case per phase and rate: the level after a number of
// samples from a given start, and the phase then.
TEST(Spu2Envelope, EachPhaseStepsAtItsRate) {
    struct Case {
        const char* what;
        uint16_t adsr1, adsr2;
        uint8_t phase;      // the phase to start in
        int32_t level;      // the level to start at
        int samples;
        int32_t expectLevel;
        uint8_t expectPhase;
    };
    // A slow rate takes its first step on the first sample: at one step in 4 samples, 9 samples
    // step at 1, 5 and 9, giving 3 * 4 = 12. Exponential decreases scale with the level and
    // truncate toward zero: decay goes 0x7FFF, 0x4000, 0x2000, where Sustain takes over. For the
    // same reason release at shift 11 stalls at 4095, as 4095 * 8 / 32768 is just under 1.
    const Case cases[] = {
        {"attack shift 11 +7: one step a sample", 0x2C00, kAdsr2Hold, Spu2Voice::Attack, 0, 100, 700, 1},
        {"attack shift 13 +4: a step every 4 samples", 0x3700, kAdsr2Hold, Spu2Voice::Attack, 0, 9, 12, 1},
        {"attack shift 0 reaches the top in 3 samples", 0x000F, kAdsr2Hold, Spu2Voice::Attack, 0, 3, 0x7FFF, 2},
        {"exponential attack is 4 times slower from 0x6001", 0xAC00, kAdsr2Hold, Spu2Voice::Attack, 0x6001, 9,
         0x6001 + 3 * 7, 1},
        {"attack at 0x7F never rises", 0x7F00, kAdsr2Hold, Spu2Voice::Attack, 0, 1000, 0, 1},
        {"decay halves the level at shift 0", 0x0003, kAdsr2Hold, Spu2Voice::Decay, 0x7FFF, 2, 0x2000, 3},
        {"linear sustain decrease of 8 a sample", 0x000F, 0x4B00, Spu2Voice::Sustain, 0x4000, 10, 0x4000 - 80, 3},
        {"linear sustain increase of 7 a sample", 0x000F, 0x0B00, Spu2Voice::Sustain, 0x4000, 10, 0x4000 + 70, 3},
        {"linear release at shift 0 ends in 2 samples", 0x000F, 0x0000, Spu2Voice::Release, 0x7FFF, 2, 0, 0},
        {"exponential release stalls where its step truncates to 0", 0x000F, 0x0020, Spu2Voice::Release, 1, 50, 1,
         4},
        {"exponential release at shift 11 stalls below 4096", 0x000F, 0x002B, Spu2Voice::Release, 4095, 50, 4095, 4},
    };
    for (const Case& c : cases) {
        auto spu = makeSpu();
        // 64 blocks last 1,792 frames, longer than the longest case (1,000), so the voice cannot
        // end for lack of data and change the phase under test.
        writeBlocks(*spu, 0x1000, std::vector<AdpcmBlock>(64, flatBlock(0x02)));
        setUpVoice(*spu, 0, 3, 0x1000, 0x1000, c.adsr1, c.adsr2);
        keyOn(*spu, 0, 3);
        Spu2Voice& v = spu->core(0).voices[3];
        // Set after the key-on, which puts the level back to 0 and would overwrite the case's
        // starting point.
        v.phase = c.phase;
        v.envelopeLevel = c.level;
        for (int i = 0; i < c.samples; ++i) spu->mixSample();
        EXPECT_EQ(v.envelopeLevel, c.expectLevel) << c.what;
        EXPECT_EQ(v.phase, c.expectPhase) << c.what;
    }
}

TEST(Spu2Envelope, KeyOffReleasesPlayingVoicesOnlyAndKeyOnRestartsAtSsa) {
    auto spu = makeSpu();
    writeBlocks(*spu, 0x1000, std::vector<AdpcmBlock>(8, flatBlock(0x02)));
    setUpVoice(*spu, 0, 0, 0x1000, 0x1000);
    spu->writeRegister(0x1A4, 0x3);  // key-off of voices that are off
    EXPECT_EQ(spu->core(0).voices[0].phase, Spu2Voice::Off);
    EXPECT_EQ(spu->core(0).voices[1].phase, Spu2Voice::Off);
    keyOn(*spu, 0, 0);
    // 100 frames fetch four blocks, so NAX has left 0x1000 and its return there shows the restart.
    // The checks after the next key-on mix nothing in between: the restart happens at the register
    // write.
    for (int i = 0; i < 100; ++i) spu->mixSample();
    keyOn(*spu, 0, 0);
    EXPECT_EQ(spu->core(0).voices[0].nax, 0x1000u);
    EXPECT_EQ(spu->core(0).voices[0].envelopeLevel, 0);
    spu->writeRegister(0x1A4, 0x1);
    EXPECT_EQ(spu->core(0).voices[0].phase, Spu2Voice::Release);
    EXPECT_EQ(spu->statistics().keyOns, 2u);
}

TEST(Spu2Interrupts, TheQueueAnswersLowestFirstAndTheIrqWatchesBlockFetches) {
    auto spu = makeSpu();
    // IRQA inside the second block that voice 0 will fetch.
    writeBlocks(*spu, 0x1000, std::vector<AdpcmBlock>(4, flatBlock(0x02)));
    // 0x100C is in the middle of the block at 0x1008 to 0x100F, so this also shows that a fetch is
    // matched over the whole block and not just at its first halfword.
    setWord(*spu, 0x19C, 0x100C);
    spu->writeRegister(0x19A, 0x40);
    setUpVoice(*spu, 0, 0, 0x1000, 0x1000);
    keyOn(*spu, 0, 0);
    for (int i = 0; i < 28; ++i) spu->mixSample();
    EXPECT_EQ(spu->takeInterrupt(), -1);
    spu->mixSample();
    // And a finished AutoDMA stream's last block sets core 0's transfer bit.
    std::vector<uint8_t> ram(0x200000, 0);
    spu->writeRegister(0x1B0, 1);
    // False means the stream was accepted but is not finished; its data is used up by the mixing
    // that follows.
    EXPECT_FALSE(spu->dmaTransfer(0, ram.data(), 0x200000, 0x1000, 128, true));
    spu->mixSample();
    // 36 comes out before 9 although 9 was raised a frame earlier, so the queue follows neither
    // the order of arrival nor the size of the returned number. The irqs count below includes the
    // address match but not the transfer interrupt.
    EXPECT_EQ(spu->takeInterrupt(), 36);
    EXPECT_EQ(spu->takeInterrupt(), 9);
    EXPECT_EQ(spu->takeInterrupt(), -1);
    EXPECT_EQ(spu->statistics().irqs, 1u);
}

// Wraps the blocks in a VAG file and has ffmpeg turn it into raw mono samples. A failed command is
// reported with EXPECT, since ASSERT cannot be used in a function that returns a value; the
// caller's size check then stops the test.
std::vector<int16_t> decodeWithFfmpeg(const std::vector<AdpcmBlock>& blocks, const TempDir& dir) {
    const std::filesystem::path vag = dir.path() / "tone.vag";
    {
        std::ofstream out(vag, std::ios::binary);
        // VAG header fields are big-endian, while the block halfwords further down are written in
        // the host's own order, which has to be little-endian for the file to be right.
        auto be32 = [&](uint32_t v) {
            const char bytes[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
            out.write(bytes, 4);
        };
        out.write("VAGp", 4);
        be32(0x20);
        be32(0);
        be32(uint32_t(16 * blocks.size()));
        be32(48000);
        const char zeros[28] = {};
        // Fills the header up to 48 bytes: 4 of magic, 16 of fields and these 28. The sample data
        // begins right after it.
        out.write(zeros, 28);
        for (const AdpcmBlock& b : blocks) out.write(reinterpret_cast<const char*>(b.halfwords), 16);
    }
    // The output stream's scope has closed by now, so the file is flushed in full before ffmpeg
    // opens it.
    const std::filesystem::path raw = dir.path() / "tone.raw";
    std::string output;
    EXPECT_TRUE(runCommand("ffmpeg -hide_banner -loglevel error -y -i '" + vag.string() + "' -f s16le -ac 1 '" +
                               raw.string() + "'",
                           output))
        << output;
    std::ifstream in(raw, std::ios::binary);
    std::vector<int16_t> reference;
    int16_t sample;
    while (in.read(reinterpret_cast<char*>(&sample), 2)) reference.push_back(sample);
    return reference;
}

// One voice decodes the whole run, so the history samples carry over from block to block. The loop
// never sets NAX again: decodeVoiceBlock moves it to the next block itself.
std::vector<int16_t> decodeWithSpu2(const std::vector<AdpcmBlock>& blocks) {
    auto spu = makeSpu();
    writeBlocks(*spu, 0x800, blocks);
    Spu2Voice v;
    v.nax = 0x800;
    std::vector<int16_t> ours;
    for (size_t b = 0; b < blocks.size(); ++b) {
        spu->decodeVoiceBlock(v);
        ours.insert(ours.end(), v.block, v.block + 28);
    }
    return ours;
}

// The blocks of a tone, decoded by ffmpeg's PlayStation ADPCM decoder from a
// VAG file, against decodeVoiceBlock. Without prediction the two agree bit
// for bit (nibble order, sign, shift and clamp); with it the SPU2 rounds the
// prediction ((... + 32) >> 6) where ffmpeg divides by 64 toward zero, so a
// filtered stream is held to a decode that differs from ours only there.
TEST(Spu2Voices, DecodedBlocksMatchFfmpegsPlayStationDecoder) {
    std::string version;
    if (!runCommand("ffmpeg -hide_banner -decoders 2>/dev/null | grep -q adpcm_psx", version)) {
        GTEST_SKIP() << "ffmpeg with the adpcm_psx decoder is not installed";
    }
    std::vector<int16_t> tone = sine(440.0, 20000.0, 28 * 60);
    for (size_t i = 0; i < tone.size(); i += 97) tone[i] = int16_t(i % 2 ? 32000 : -32000);  // forces small shifts
    TempDir dir;

    const std::vector<AdpcmBlock> plain = encodeAdpcm(tone, 0, 1);
    const std::vector<int16_t> ours = decodeWithSpu2(plain);
    const std::vector<int16_t> reference = decodeWithFfmpeg(plain, dir);
    ASSERT_EQ(reference.size(), ours.size());
    EXPECT_EQ(ours, reference);

    const std::vector<AdpcmBlock> filtered = encodeAdpcm(sine(440.0, 20000.0, 28 * 60));
    const std::vector<int16_t> oursFiltered = decodeWithSpu2(filtered);
    const std::vector<int16_t> referenceFiltered = decodeWithFfmpeg(filtered, dir);
    ASSERT_EQ(referenceFiltered.size(), oursFiltered.size());
    std::vector<int16_t> truncating;
    // Kept outside the block loop because prediction reaches back across block boundaries;
    // clearing them for each block would break the match from the second block on.
    int32_t s1 = 0, s2 = 0;
    for (const AdpcmBlock& b : filtered) {
        // Maps shifts 13 to 15 to 9, and below filters above 4 to 4, as the SPU2 decode does, so
        // that the rounding stays the one difference.
        const int shift = (b.halfwords[0] & 0xF) >= 13 ? 9 : b.halfwords[0] & 0xF;
        const int filter = std::min((b.halfwords[0] >> 4) & 7, 4);
        for (int i = 0; i < 28; ++i) {
            // Four nibbles to a halfword, lowest first, after the header halfword: sample 5 is in
            // halfword 2, bits 4 to 7.
            const int nibble = (b.halfwords[1 + i / 4] >> (4 * (i % 4))) & 0xF;
            // The last argument, false, selects division toward zero in place of the SPU2's
            // rounding.
            truncating.push_back(int16_t(decodeNibble(nibble, shift, filter, s1, s2, false)));
        }
    }
    EXPECT_EQ(truncating, referenceFiltered) << "ffmpeg differs from the block layout in more than the rounding";
}

}  // namespace
}  // namespace vektest
