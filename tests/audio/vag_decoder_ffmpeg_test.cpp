// decodeVag against ffmpeg's VAG demuxer and PlayStation ADPCM decoder on
// files made here. The two agree bit for bit where no prediction is made;
// with a prediction filter ffmpeg rounds the prediction without the +32 our
// decoder adds, so there the samples stay within a few steps of each other.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "audio/vag_decoder.h"
#include "tests/support/temp_dir.h"
#include "tests/support/text_files.h"

namespace {

bool ffmpegDecodesVag() {
    return std::system("ffmpeg -hide_banner -formats 2>/dev/null | grep -q ' vag '") == 0 &&
           std::system("ffmpeg -hide_banner -codecs 2>/dev/null | grep -q adpcm_psx") == 0;
}

// A VAG of `frames` frames at 22,050 Hz; each frame's shift and filter come
// from the given ranges, its nibbles from a fixed pseudo-random sequence.
std::vector<uint8_t> makeVag(uint32_t frames, uint32_t seed, int lowShift, int highShift, int lowFilter,
                             int highFilter) {
    std::vector<uint8_t> bytes(48 + 16 * frames, 0);
    std::memcpy(bytes.data(), "VAGp", 4);
    const uint32_t size = 16 * frames;
    const uint32_t rate = 22050;
    for (int i = 0; i < 4; ++i) {
        bytes[12 + i] = uint8_t(size >> (24 - 8 * i));
        bytes[16 + i] = uint8_t(rate >> (24 - 8 * i));
    }
    uint32_t state = seed;
    auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    };
    for (uint32_t f = 0; f < frames; ++f) {
        uint8_t* frame = bytes.data() + 48 + 16 * f;
        const int shift = lowShift + int(next() % uint32_t(highShift - lowShift + 1));
        const int filter = lowFilter + int(next() % uint32_t(highFilter - lowFilter + 1));
        frame[0] = uint8_t(shift | (filter << 4));
        for (int i = 2; i < 16; ++i) frame[i] = uint8_t(next());
    }
    return bytes;
}

std::vector<int16_t> decodeWithFfmpeg(const vektest::TempDir& dir, const std::vector<uint8_t>& vag) {
    const std::filesystem::path in = dir / "sample.vag";
    const std::filesystem::path out = dir / "sample.raw";
    std::ofstream(in, std::ios::binary).write(reinterpret_cast<const char*>(vag.data()), std::streamsize(vag.size()));
    const std::string command = "ffmpeg -hide_banner -loglevel error -y -f vag -i '" + in.string() +
                                "' -f s16le -acodec pcm_s16le '" + out.string() + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    const std::string raw = vektest::readFile(out);
    std::vector<int16_t> samples(raw.size() / 2);
    std::memcpy(samples.data(), raw.data(), samples.size() * 2);
    return samples;
}

TEST(VagDecoderAgainstFfmpeg, WithoutPredictionEverySampleIsEqual) {
    if (!ffmpegDecodesVag()) GTEST_SKIP() << "ffmpeg with the VAG demuxer and PlayStation ADPCM is not installed";
    vektest::TempDir dir;
    const std::vector<uint8_t> vag = makeVag(64, 7, 0, 12, 0, 0);
    VagSample ours;
    ASSERT_TRUE(decodeVag(vag.data(), uint32_t(vag.size()), ours));
    EXPECT_EQ(ours.rate, 22050);
    const std::vector<int16_t> theirs = decodeWithFfmpeg(dir, vag);
    ASSERT_EQ(ours.pcm.size(), 64u * 28);
    EXPECT_EQ(ours.pcm, theirs);
}

TEST(VagDecoderAgainstFfmpeg, WithPredictionFiltersTheSamplesStayClose) {
    if (!ffmpegDecodesVag()) GTEST_SKIP() << "ffmpeg with the VAG demuxer and PlayStation ADPCM is not installed";
    vektest::TempDir dir;
    // Shifts of 6 and more keep the signal far from the 16-bit limits.
    const std::vector<uint8_t> vag = makeVag(80, 11, 6, 12, 1, 4);
    VagSample ours;
    ASSERT_TRUE(decodeVag(vag.data(), uint32_t(vag.size()), ours));
    const std::vector<int16_t> theirs = decodeWithFfmpeg(dir, vag);
    ASSERT_EQ(ours.pcm.size(), theirs.size());
    double signal = 0, noise = 0;
    int worst = 0;
    for (size_t i = 0; i < theirs.size(); ++i) {
        const int difference = int(ours.pcm[i]) - int(theirs[i]);
        worst = std::max(worst, std::abs(difference));
        signal += double(theirs[i]) * theirs[i];
        noise += double(difference) * difference;
    }
    EXPECT_LE(worst, 64);
    EXPECT_GE(10.0 * std::log10(signal / std::max(noise, 1.0)), 30.0);
}

}  // namespace
