/*
 * Builds small VAG files in memory and checks what decodeVag makes of them, then what SpuSfxPlayer
 * keeps of the files it is handed. The decoder tests set the header fields apart from the true
 * length, because the sample count must follow the bytes present, and set single frame bytes to
 * trace the ADPCM arithmetic. They rely on a 48-byte header and 16-byte frames of 28 samples,
 * whose nibbles start at the third byte. The player tests call init, cache files by address and
 * then look them up.
 */
#include "audio/vag_decoder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "audio/spu_sfx_player.h"

namespace {

// Writes four bytes from offset on without growing the vector, so it must already hold offset + 4
// bytes. The rate 22050 is 0x5622 and lands as 00 00 56 22.
void putBigEndian32(std::vector<uint8_t>& bytes, size_t offset, uint32_t value) {
    bytes[offset] = uint8_t(value >> 24);
    bytes[offset + 1] = uint8_t(value >> 16);
    bytes[offset + 2] = uint8_t(value >> 8);
    bytes[offset + 3] = uint8_t(value);
}

// A VAG file of `fileBytes` bytes: header with the magic, data size and rate,
// every frame byte zero unless set by the test.
std::vector<uint8_t> makeVag(uint32_t fileBytes, uint32_t dataSize, uint32_t rate, const char* magic = "VAGp") {
    // fileBytes must be at least 20, since the rate ends at byte 19. It is independent of
    // dataSize, so a test can let the header promise more than the file has.
    std::vector<uint8_t> bytes(fileBytes, 0);
    std::memcpy(bytes.data(), magic, 4);
    putBigEndian32(bytes, 12, dataSize);
    putBigEndian32(bytes, 16, rate);
    return bytes;
}

TEST(VagDecoder, RefusesMissingShortOrForeignData) {
    VagSample out;
    std::vector<uint8_t> good = makeVag(64, 16, 22050);
    EXPECT_FALSE(decodeVag(nullptr, 64, out));
    // 47 bytes are one short of the header, so even a good file is refused at that length.
    EXPECT_FALSE(decodeVag(good.data(), 47, out));
    std::vector<uint8_t> foreign = makeVag(64, 16, 22050, "RIFF");
    EXPECT_FALSE(decodeVag(foreign.data(), 64, out));
    std::vector<uint8_t> reversed = makeVag(64, 16, 22050, "pGAV");
    EXPECT_TRUE(decodeVag(reversed.data(), 64, out));
    EXPECT_EQ(out.rate, 22050);
}

TEST(VagDecoder, RateZeroMeansDefaultAndFramesStopAtFileEnd) {
    VagSample out;
    // The header asks for 7 frames, the file holds only 3 whole ones.
    std::vector<uint8_t> bytes = makeVag(100, 100, 0);
    ASSERT_TRUE(decodeVag(bytes.data(), 100, out));
    EXPECT_EQ(out.rate, 44100);
    // After the header 52 bytes remain: three frames of 16 and 4 bytes left over, which give no
    // samples. 3 * 28 = 84.
    EXPECT_EQ(out.pcm.size(), 84u);

    // A header with no room for a frame decodes to no samples.
    std::vector<uint8_t> headerOnly = makeVag(63, 64, 8000);
    // 63 - 48 leaves 15 bytes, one short of a frame. That still counts as success, with empty
    // output.
    ASSERT_TRUE(decodeVag(headerOnly.data(), 63, out));
    EXPECT_TRUE(out.pcm.empty());
}

// The 80-byte files hold two frames, hence 56 samples whenever they decode. An oversized data size
// is cut to the file and reported in the problem text, while a rate above kVagHighestRate refuses
// the file.
TEST(VagDecoder, DamagedHeadersDecodeToWhatTheFileHoldsWithOneLine) {
    struct Case {
        const char* what;
        uint32_t fileBytes, dataSize, rate;
        bool decodes;
        size_t samples;
        bool line;
    } cases[] = {
        {"a sound file", 48 + 32, 32, 22050, true, 56, false},
        {"a size field of 0x7FFFFFF0", 48 + 32, 0x7FFFFFF0, 22050, true, 56, true},
        {"a size field of 0xFFFFFFFF", 48 + 32, 0xFFFFFFFF, 22050, true, 56, true},
        {"an absurd rate", 48 + 32, 32, 0xFFFFFFFF, false, 0, true},
        {"a rate just past the highest", 48 + 32, 32, kVagHighestRate + 1, false, 0, true},
        {"the highest rate", 48 + 32, 32, kVagHighestRate, true, 56, false},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = makeVag(c.fileBytes, c.dataSize, c.rate);
        VagSample out;
        std::string problem;
        EXPECT_EQ(decodeVag(bytes.data(), c.fileBytes, out, &problem), c.decodes) << c.what;
        EXPECT_EQ(out.pcm.size(), c.samples) << c.what;
        EXPECT_LE(out.pcm.capacity(), 56u) << c.what << ": the buffer follows the file, not the header";
        EXPECT_EQ(!problem.empty(), c.line) << c.what << ": " << problem;
    }
}

TEST(VagDecoder, DecodesShiftFilterAndTruncatingPrediction) {
    std::vector<uint8_t> bytes = makeVag(80, 32, 44100);
    // Frame 0: shift 0, filter 0; first sample nibble 1 -> 4096, second nibble -8 -> -32768.
    bytes[48] = 0x00;
    // The low nibble comes first: 1 * 2^12 = 4096, then 8 read as the signed value -8 gives -8 *
    // 2^12 = -32768, the lowest 16-bit sample.
    bytes[50] = 0x81;
    // Frame 1: shift 15 acts as 9, filter 1 (60/64 of the previous sample).
    // Samples run on from frame 0, whose last sample is 0.
    bytes[64] = 0x1F;
    bytes[66] = 0x0F;  // nibble -1 -> -1 * 2^3 = -8, prediction (0 + 32) / 64 = 0
    VagSample out;
    ASSERT_TRUE(decodeVag(bytes.data(), 80, out));
    ASSERT_EQ(out.pcm.size(), 56u);
    EXPECT_EQ(out.pcm[0], 4096);
    EXPECT_EQ(out.pcm[1], -32768);
    EXPECT_EQ(out.pcm[2], 0);  // filter 0 predicts nothing
    EXPECT_EQ(out.pcm[28], -8);
    // Next: nibble 0, prediction (60 * -8 + 32) / 64 = -7.
    EXPECT_EQ(out.pcm[29], -7);
    // Then (60 * -7 + 32) / 64 = -6.06, truncated toward zero to -6 (not -7).
    EXPECT_EQ(out.pcm[30], -6);
}

TEST(VagDecoder, FiltersAboveFourPredictNothing) {
    std::vector<uint8_t> bytes = makeVag(64, 16, 44100);
    // Shift 12 cancels the scaling by 2^12, so nibble 3 stays 3. The second sample would not be 0
    // if filter 5 carried anything over from the first.
    bytes[48] = 0x5C;  // filter 5, shift 12: a sample is its nibble
    bytes[50] = 0x03;  // 3, then 0
    VagSample out;
    ASSERT_TRUE(decodeVag(bytes.data(), 64, out));
    EXPECT_EQ(out.pcm[0], 3);
    EXPECT_EQ(out.pcm[1], 0);
}

TEST(SpuSfxPlayerCache, CachesByMaskedAddressAndReplaces) {
    SpuSfxPlayer player;
    player.init();
    std::vector<uint8_t> first = makeVag(64, 16, 11025);
    std::vector<uint8_t> second = makeVag(64, 16, 32000);
    std::vector<uint8_t> junk(64, 0xAA);

    // The top address bit is dropped, so this file is found under 0x01000000. The next two calls
    // pass a wrong magic and a length below the header, and neither leaves an entry.
    player.cacheVagFromFileRead(first.data(), 64, 0x81000000);
    player.cacheVagFromFileRead(junk.data(), 64, 0x00200000);
    player.cacheVagFromFileRead(second.data(), 47, 0x00300000);

    VagSample found;
    ASSERT_TRUE(player.findSample(0x01000000, found));
    EXPECT_EQ(found.rate, 11025);
    EXPECT_FALSE(player.findSample(0x00200000, found));
    EXPECT_FALSE(player.findSample(0x00300000, found));
    // Neither the refused files nor the failed lookups have moved the last address, which is kept
    // in its masked form.
    EXPECT_EQ(player.lastAddress(), 0x01000000u);

    // Caching again at the same address replaces the entry, which the new rate shows.
    player.cacheVagFromFileRead(second.data(), 64, 0x01000000);
    ASSERT_TRUE(player.findSample(0x01000000, found));
    EXPECT_EQ(found.rate, 32000);
}

TEST(SpuSfxPlayerCache, KeepsAtMostThirtyTwoRecentSamples) {
    SpuSfxPlayer player;
    player.init();
    std::vector<uint8_t> vag = makeVag(64, 16, 44100);
    // Each file gets its own address, 0x1000 apart, so none replaces another. The first one, at
    // 0x100000, is the oldest and is looked up below after the recent list has reached its limit.
    for (uint32_t i = 0; i < 40; ++i) player.cacheVagFromFileRead(vag.data(), 64, 0x100000 + i * 0x1000);
    EXPECT_EQ(player.recentCount(), SpuSfxPlayer::kRecentSampleLimit);
    VagSample found;
    EXPECT_TRUE(player.findSample(0x100000, found));  // the address map keeps every sample
}

}  // namespace
