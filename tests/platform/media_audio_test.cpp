/*
 * Builds WAV files in memory, loads them as sounds and checks the mixed output sample by sample.
 * The fixture's tests take the audio device's place: SetUp() declares the output open, without
 * which play() starts nothing, and mix() asks the mixer for a block of frames, which also moves
 * the playing sounds forward. A separate test opens an audio device, whose thread pulls the
 * stream, and is skipped when none opens. The last test covers only the parsing of the volume
 * text.
 */
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "platform/media_audio_device.h"
#include "platform/media_sound.h"
#include "platform/media_sound_mixer.h"

namespace {

// A 16-bit PCM WAV file in memory.
std::vector<uint8_t> makeWav(uint16_t channels, uint32_t rate, const std::vector<int16_t>& samples) {
    std::vector<uint8_t> bytes;
    // WAV numbers are little-endian, so the low byte goes first: 36 becomes 24 00 00 00 in hex.
    // Shifting gives this order on any host.
    const auto put32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    const auto put16 = [&](uint16_t v) {
        bytes.push_back(static_cast<uint8_t>(v));
        bytes.push_back(static_cast<uint8_t>(v >> 8));
    };
    const auto putText = [&](const char* text) {
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(text[i]));
    };
    const auto dataBytes = static_cast<uint32_t>(samples.size() * 2);
    putText("RIFF");
    // The RIFF size leaves out its own tag and size field: the 44 header bytes less those 8 give
    // 36, plus the samples. Four mono samples make 8 + 36 = 44.
    put32(dataBytes + 36);
    putText("WAVE");
    putText("fmt ");
    put32(16);
    put16(1);
    put16(channels);
    put32(rate);
    // Bytes per second, then bytes per frame, at two bytes a sample: stereo at 22050 Hz gives
    // 88200 and 4.
    put32(rate * channels * 2);
    put16(static_cast<uint16_t>(channels * 2));
    put16(16);
    putText("data");
    put32(dataBytes);
    for (int16_t s : samples) put16(static_cast<uint16_t>(s));
    return bytes;
}

template <typename Predicate>
bool waitUntil(Predicate done) {
    // Gives up after 500 waits of 10 ms, about five seconds, so a condition that never comes true
    // fails the test instead of hanging it.
    for (int i = 0; i < 500 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return done();
}

class SoundMixerTest : public ::testing::Test {
protected:
    void SetUp() override { mixer->setOutputOpen(true); }

    media::Sound load(const std::vector<int16_t>& monoSamples, uint32_t rate = media::kAudioSampleRate) {
        std::string error;
        std::optional<media::Sound> sound = media::Sound::fromWav(mixer, makeWav(1, rate, monoSamples), &error);
        EXPECT_TRUE(sound.has_value()) << error;
        // A failed load is recorded above but does not end the calling test, so an empty sound is
        // returned instead of reading an empty optional.
        return sound ? std::move(*sound) : media::Sound{};
    }

    // Mixes onto a stream of `frames` frames whose every sample is `stream`;
    // gives the left channel.
    std::vector<int16_t> mix(unsigned frames, int16_t stream, float master = 1.0f) {
        std::vector<int16_t> buffer(frames * 2, stream);
        mixer->mixInto(buffer.data(), frames, master);
        std::vector<int16_t> left;
        for (unsigned i = 0; i < frames; ++i) {
            // The loaded sounds are mono and the stream has the same value in both channels, so
            // left and right must match.
            EXPECT_EQ(buffer[i * 2], buffer[i * 2 + 1]) << "frame " << i;
            left.push_back(buffer[i * 2]);
        }
        return left;
    }

    std::shared_ptr<media::SoundMixer> mixer = std::make_shared<media::SoundMixer>();
};

TEST_F(SoundMixerTest, SoundIsAddedAfterTheStreamAndStopsAtItsEnd) {
    media::Sound sound = load({1000, 2000, 3000, 4000});
    EXPECT_EQ(sound.sampleRate(), 48000u);
    EXPECT_EQ(sound.frameCount(), 4u);
    sound.play();
    EXPECT_TRUE(sound.isPlaying());
    EXPECT_EQ(mix(6, 100), (std::vector<int16_t>{1100, 2100, 3100, 4100, 100, 100}));
    EXPECT_FALSE(sound.isPlaying());
    EXPECT_EQ(mixer->playingCount(), 0u);
}

TEST_F(SoundMixerTest, PitchAndVolumeChangeRateAndLevel) {
    media::Sound sound = load({1000, 2000, 3000, 4000, 5000, 6000});
    sound.setPitch(2.0f);
    sound.setVolume(0.5f);
    sound.play();
    // Pitch 2 reads every second source frame (1000, 3000, 5000) and the volume halves each. The
    // fourth read would be at frame 6, past the end, so only the silent stream is left.
    EXPECT_EQ(mix(4, 0), (std::vector<int16_t>{500, 1500, 2500, 0}));
    EXPECT_FALSE(sound.isPlaying());

    // A sound at half the device's rate is stretched by interpolation.
    media::Sound slow = load({0, 2000}, 24000);
    slow.play();
    // 24000 / 48000 moves half a source frame per output frame: positions 0, 0.5, 1 and 1.5.
    // Position 0.5 lies midway between 0 and 2000; at 1.5 there is no next frame, so the last
    // sample is held.
    EXPECT_EQ(mix(4, 0), (std::vector<int16_t>{0, 1000, 2000, 2000}));
}

TEST_F(SoundMixerTest, SeveralSoundsSumAndTheMasterVolumeScalesAllWithClipping) {
    media::Sound first = load({20000, 20000, 1000});
    media::Sound second = load({20000, -1000});
    first.play();
    second.play();
    EXPECT_EQ(mixer->playingCount(), 2u);
    // The first sum, 2000 + 20000 + 20000 = 42000, does not fit 16 bits, but half of it does.
    // Clipping before the master volume would give about 16383 instead of 21000. By the third
    // frame the second sound has ended, leaving (2000 + 1000) / 2.
    EXPECT_EQ(mix(3, 2000, 0.5f), (std::vector<int16_t>{21000, 10500, 1500}));

    first.play();
    second.play();
    EXPECT_EQ(mix(1, 0), (std::vector<int16_t>{32767}));  // clipped, not wrapped
}

TEST_F(SoundMixerTest, StopAndClosedOutput) {
    media::Sound sound = load({1000, 1000, 1000});
    sound.play();
    sound.stop();
    EXPECT_FALSE(sound.isPlaying());
    EXPECT_EQ(mix(2, 5), (std::vector<int16_t>{5, 5}));

    sound.play();
    mixer->setOutputOpen(false);  // the device closed: everything stops
    EXPECT_FALSE(sound.isPlaying());
    sound.play();  // and nothing starts
    EXPECT_FALSE(sound.isPlaying());
}

TEST(MediaSound, LoadsAnyPcmWavAndRefusesOtherBytes) {
    const auto mixer = std::make_shared<media::SoundMixer>();
    std::string error;
    const std::vector<int16_t> stereo = {100, -100, 200, -200, 300, -300};
    std::optional<media::Sound> sound = media::Sound::fromWav(mixer, makeWav(2, 22050, stereo), &error);
    ASSERT_TRUE(sound.has_value()) << error;
    EXPECT_EQ(sound->sampleRate(), 22050u);
    EXPECT_EQ(sound->frameCount(), 3u);
    sound->play();  // no output open: nothing plays
    EXPECT_FALSE(sound->isPlaying());

    std::vector<uint8_t> garbage = makeWav(1, 22050, {1, 2, 3});
    // Only the tag changes; the sizes and samples stay valid, so the refusal must come from the
    // tag.
    std::memcpy(garbage.data(), "RIFX", 4);
    EXPECT_FALSE(media::Sound::fromWav(mixer, garbage, &error).has_value());
    EXPECT_FALSE(error.empty());

    // Cleared so that the message of the refusal before cannot satisfy the check below.
    error.clear();
    EXPECT_FALSE(media::Sound::fromWav(mixer, makeWav(1, 22050, {}), &error).has_value());
    EXPECT_FALSE(error.empty());
}

TEST(MediaAudioDevice, PullsTheStreamOnItsThreadOrReportsNoDevice) {
    media::AudioDevice device;
    // The callback runs on the device's thread, so the counters are atomic. It stores the frame
    // count before it raises `pulls`, so once a pull is seen, `lastFrames` has been set. A frame
    // is two 16-bit samples, hence count * 4 bytes.
    std::atomic<int> pulls{0};
    std::atomic<unsigned> lastFrames{0};
    device.setStreamCallback([&](int16_t* frames, unsigned count) {
        std::memset(frames, 0, count * 4);
        lastFrames.store(count);
        pulls.fetch_add(1);
    });
    if (!device.open()) {
        EXPECT_FALSE(device.isReady());
        EXPECT_FALSE(device.lastError().empty());
        GTEST_SKIP() << "no audio device: " << device.lastError();
    }
    EXPECT_TRUE(device.isReady());
    EXPECT_EQ(device.bufferFrames(), media::kDefaultAudioBufferFrames);
    ASSERT_TRUE(waitUntil([&] { return pulls.load() > 0; }));
    EXPECT_GT(lastFrames.load(), 0u);

    // A one-shot sound on the device plays to its end by itself.
    std::optional<media::Sound> sound =
        media::Sound::fromWav(device, makeWav(1, 48000, std::vector<int16_t>(256, 500)));
    ASSERT_TRUE(sound.has_value());
    // 256 frames at 48000 Hz last about 5.3 ms, far below the limit of waitUntil().
    sound->play();
    EXPECT_TRUE(waitUntil([&] { return !sound->isPlaying(); }));

    device.setMasterVolume(-3.0f);
    EXPECT_EQ(device.masterVolume(), 0.0f);
    device.close();
    EXPECT_FALSE(device.isReady());
}

}  // namespace

namespace {

// VEK_AUDIO_VOLUME's text: a number that is the whole text, 0 to 4.
TEST(MediaAudioDevice, TheMasterVolumeTextIsANumberFromZeroToFour) {
    // An empty optional marks a refused text. Spaces around the number are allowed, any other
    // leftover character is not. "nan" needs care, as it compares false with both limits.
    const std::pair<const char*, std::optional<float>> cases[] = {
        {"1", 1.0f},     {"0.5", 0.5f},  {"0", 0.0f},     {" 2 ", 2.0f},   {"4", 4.0f},
        {"50%", {}},     {"0,5", {}},    {"abc", {}},     {"-1", {}},      {"50", {}},
        {"4.01", {}},    {"", {}},       {"nan", {}},
    };
    for (const auto& [text, volume] : cases) {
        EXPECT_EQ(media::AudioDevice::masterVolumeFromText(text), volume) << "'" << text << "'";
    }
}

}  // namespace
