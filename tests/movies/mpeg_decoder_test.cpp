/*
 * Feeds generated films to the MPEG decoder and compares the pictures it collects with a reference
 * decode, byte for byte. A test takes a decoder state by its handle, pushes bytes through
 * feedBitstream whole or in chunks, and then drains the codec, since the last pictures may come
 * out only at the end. Other tests cover the search for a usable sequence header, the picture
 * duration in vblanks and the stream generation taken at a sequence end. The decoder states belong
 * to one shared module, so the fixture holds the module's lock for the length of a test.
 */
#include <gtest/gtest.h>

#include <mutex>

#include "movies/mpeg_decoder.h"
#include "movies/mpeg_state.h"
#include "tests/movies/film_reference.h"
#include "tests/support/film_fixture.h"

namespace {

using namespace ps2_stubs;
using vektest::FilmSpec;

class MpegDecoderTest : public vektest::FilmStateTest {
protected:
    // Held from construction to destruction of the fixture. std::mutex is not recursive, so a test
    // here must call the variants that expect the lock to be held, such as resetMpegStateLocked.
    std::unique_lock<std::mutex> lock{mpegStateLock()};

    // Feeds the film in random chunks and drains the decoder as the end of a stream does.
    MpegDecoderState& decodeInChunks(const std::vector<uint8_t>& film, size_t maxChunk, uint32_t seed) {
        MpegDecoderState& state = getMpegDecoder(0x1000);
        vektest::feedInChunks(film, maxChunk, seed,
                              [&](const uint8_t* bytes, size_t length) { feedBitstream(state, bytes, length, -1, -1); });
        // The codec does not exist until a usable sequence header has been seen, so there may be
        // nothing to drain.
        if (state.codec) decodePendingPictures(*state.codec, state.pictures);
        return state;
    }

    static void expectEqualToReference(const MpegDecoderState& state, const std::vector<uint8_t>& film) {
        const std::vector<vektest::ReferencePicture> reference = vektest::referenceDecode(film);
        // ASSERT leaves only this helper, not the calling test, but it does keep the loop from
        // indexing past a shorter list of pictures.
        ASSERT_EQ(state.pictures.size(), reference.size());
        for (size_t i = 0; i < reference.size(); ++i) {
            const MpegPicture& picture = state.pictures[i];
            EXPECT_EQ(picture.width, reference[i].width);
            EXPECT_EQ(picture.height, reference[i].height);
            // Comparing inside EXPECT_TRUE keeps a mismatch from printing whole pixel buffers.
            EXPECT_TRUE(picture.pixels == reference[i].pixels) << "picture " << i << " differs from ffmpeg's decode";
        }
    }
};

// Turns the fixed-point duration into vblanks, where kFixedOne is one vblank.
double vblanks(uint64_t fixed) { return double(fixed) / double(kFixedOne); }

TEST(MpegFrameDuration, TableOfCodesAndExtensions) {
    struct Case {
        uint32_t code, extN, extD;
        double expected;
    };
    // A duration is 59.94 divided by the film's rate: code 3 is 25 pictures a second, which gives
    // 2.3976. The extension multiplies the rate by (extN + 1) / (extD + 1), so {3, 1, 0} halves
    // the duration to 1.1988 and {1, 0, 1} doubles 2.5 to 5. Codes without a rate give 0.
    const Case cases[] = {
        {1, 0, 0, 2.5},    {2, 0, 0, 2.4975}, {3, 0, 0, 2.3976}, {4, 0, 0, 2.0},
        {5, 0, 0, 1.998},  {6, 0, 0, 1.1988}, {7, 0, 0, 1.0},    {8, 0, 0, 1.0},  // 0.999 raised
        {4, 1, 0, 1.0},    {3, 1, 0, 1.1988}, {1, 0, 1, 5.0},    {0, 0, 0, 0.0},
        {9, 0, 0, 0.0},    {15, 0, 0, 0.0},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(vblanks(mpegFrameDuration(c.code, c.extN, c.extD)), c.expected, 5e-5)
            << "code " << c.code << " ext " << c.extN << "/" << c.extD;
    }
    // These two must be exactly one vblank, which the tolerance above would not prove.
    EXPECT_EQ(mpegFrameDuration(7, 0, 0), kFixedOne);
    EXPECT_EQ(mpegFrameDuration(8, 0, 0), kFixedOne);
}

TEST_F(MpegDecoderTest, ChunksBehindGarbageDecodeEveryPictureAsFfmpegDoes) {
    const std::vector<uint8_t>& film = vektest::testFilm(FilmSpec{});
    ASSERT_FALSE(film.empty());
    // Garbage first, with a sequence header code whose size is 0: it must not count as usable.
    std::vector<uint8_t> fed = {0x12, 0x00, 0x00, 0x01, 0xB3, 0x00, 0x00, 0x03, 0x77, 0x00, 0x01, 0x99, 0x42};
    fed.insert(fed.end(), film.begin(), film.end());
    for (const uint32_t seed : {1u, 2u}) {
        // Both rounds use the same handle, so without the reset the second would add its pictures
        // to the first's twelve.
        resetMpegStateLocked();
        MpegDecoderState& state = decodeInChunks(fed, 4096, seed);
        ASSERT_EQ(state.pictures.size(), 12u);
        EXPECT_NEAR(vblanks(state.vblanksPerPicture), 2.3976, 5e-5);
        expectEqualToReference(state, film);
    }
}

TEST_F(MpegDecoderTest, FrameRateIsFoundWithOneLargeFeedAndWithManySmallOnes) {
    const std::vector<uint8_t>& film = vektest::testFilm(FilmSpec{.picturesPerSecond = 30, .ntsc = true});
    // The film has to be longer than the header window, or the single large feed would not reach
    // beyond it.
    ASSERT_GT(film.size(), kHeaderWindowBytes);
    MpegDecoderState& whole = getMpegDecoder(1);
    feedBitstream(whole, film.data(), film.size(), -1, -1);
    EXPECT_NEAR(vblanks(whole.vblanksPerPicture), 2.0, 1e-9);
    MpegDecoderState& pieces = getMpegDecoder(2);
    // Chunks of at most 3 bytes mean that no four-byte start code ever arrives in one piece.
    vektest::feedInChunks(film, 3, 7, [&](const uint8_t* b, size_t n) { feedBitstream(pieces, b, n, -1, -1); });
    EXPECT_NEAR(vblanks(pieces.vblanksPerPicture), 2.0, 1e-9);
}

TEST_F(MpegDecoderTest, WidthNotAMultipleOfEightConvertsWithinThePicture) {
    // 300 x 200: the scaler writes past a tight row of 1,200 bytes (run under AddressSanitizer).
    const std::vector<uint8_t>& film = vektest::testFilm(FilmSpec{.width = 300, .height = 200, .pictures = 4});
    ASSERT_FALSE(film.empty());
    MpegDecoderState& state = decodeInChunks(film, 100000, 3);
    ASSERT_EQ(state.pictures.size(), 4u);
    EXPECT_EQ(state.pictures[0].pixels.size(), 300u * 200u * 4u);
    expectEqualToReference(state, film);
}

TEST_F(MpegDecoderTest, BytesWithoutAUsableSequenceHeaderAreHeldThenCutToTheirLastThree) {
    MpegDecoderState& state = getMpegDecoder(9);
    // Half the limit plus 8 bytes is still held whole. The second feed brings the total to 20
    // bytes over the limit, which triggers the cut.
    std::vector<uint8_t> noise(kHeldBitstreamBytes / 2, 0x5A);
    noise.insert(noise.end(), {0x00, 0x00, 0x01, 0x00, 0x11, 0x22, 0x33, 0x44});  // a picture start code only
    feedBitstream(state, noise.data(), noise.size(), -1, -1);
    EXPECT_TRUE(state.awaitingSequenceHeader);
    EXPECT_EQ(state.bitstream.size(), noise.size());
    EXPECT_FALSE(state.codec);
    // Past 2 MiB only the last 3 bytes stay, so a start code split across feeds is still found.
    std::vector<uint8_t> more(kHeldBitstreamBytes / 2 + 10, 0x5A);
    more.insert(more.end(), {0x00, 0x00});
    feedBitstream(state, more.data(), more.size(), -1, -1);
    EXPECT_EQ(state.bitstream.size(), 3u);
    EXPECT_TRUE(state.pictures.empty());

    const std::vector<uint8_t>& film = vektest::testFilm(FilmSpec{});
    ASSERT_GT(film.size(), 2u);
    // The cut left 5A 00 00, so the film continues from its third byte and its first start code is
    // completed across the two feeds.
    feedBitstream(state, film.data() + 2, film.size() - 2, -1, -1);  // 00 00 were already held
    if (state.codec) decodePendingPictures(*state.codec, state.pictures);
    EXPECT_FALSE(state.awaitingSequenceHeader);
    EXPECT_EQ(state.pictures.size(), 12u);
}

TEST_F(MpegDecoderTest, SequenceEndCodeTakesTheCurrentStreamGeneration) {
    mpegModule().streamGeneration = 5;
    MpegDecoderState& state = getMpegDecoder(3);
    std::vector<uint8_t> film = vektest::testFilm(FilmSpec{});
    feedBitstream(state, film.data(), film.size(), -1, -1);
    // The pictures alone leave the generation at 0; the end code below is what copies the module's
    // 5 into the state.
    EXPECT_EQ(state.generation, 0u);
    const uint8_t sequenceEnd[4] = {0, 0, 1, 0xB7};
    feedBitstream(state, sequenceEnd, 4, -1, -1);
    EXPECT_EQ(state.generation, 5u);
}

}  // namespace
