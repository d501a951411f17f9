// The one-shot sample player against a recording sound output: which sample
// a trigger picks, the voice limit, repeats and long samples.

#include "audio/spu_sfx_player.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

// Remembers every sound it made and what was asked of it; a sound plays
// until the test or the player stops it.
class RecordingOutput final : public SfxSoundOutput {
public:
    // A record stays in the map after its sound is stopped or unloaded, so a test can still read
    // what happened to a voice the player has let go.
    struct Record {
        std::vector<uint8_t> wav;
        float pitch = 0;
        float volume = 0;
        bool playing = false;
        bool unloaded = false;
    };
    std::map<SoundId, Record>* records;

    explicit RecordingOutput(std::map<SoundId, Record>* into) : records(into) {}
    // Ids are the map's size plus one, and nothing is erased from the map, so they run 1, 2, 3 in
    // load order. That is why tests can reach the first sound as records[1], and why a second load
    // shows up as a size of 2.
    SoundId load(std::span<const uint8_t> wav) override {
        const SoundId id = records->size() + 1;
        (*records)[id].wav.assign(wav.begin(), wav.end());
        return id;
    }
    void setPitch(SoundId id, float pitch) override { (*records)[id].pitch = pitch; }
    void setVolume(SoundId id, float volume) override { (*records)[id].volume = volume; }
    void play(SoundId id) override { (*records)[id].playing = true; }
    void stop(SoundId id) override { (*records)[id].playing = false; }
    bool isPlaying(SoundId id) override { return (*records)[id].playing; }
    // Unloading leaves the playing flag alone, so a voice unloaded without being stopped first
    // would still be counted by playingCount.
    void unload(SoundId id) override { (*records)[id].unloaded = true; }
};

// Overwrites four bytes in place, highest first: 22050 is 0x5622 and becomes 00 00 56 22. The
// vector must already reach offset + 4.
void putBigEndian32(std::vector<uint8_t>& bytes, size_t offset, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[offset + i] = uint8_t(value >> (24 - 8 * i));
}

// A VAG of `frames` frames at `rate` whose first sample is `marker` (shift
// 0, filter 0: a nibble n gives n * 4096), so each sample can be told apart.
std::vector<uint8_t> makeVag(uint32_t frames, uint32_t rate, uint8_t marker = 1) {
    // A 48-byte header, then 16 bytes a frame: two control bytes and 14 data bytes, two samples in
    // each data byte, so 28 samples a frame. Zero bytes decode to silence.
    std::vector<uint8_t> bytes(48 + 16 * frames, 0);
    std::memcpy(bytes.data(), "VAGp", 4);
    putBigEndian32(bytes, 12, 16 * frames);
    putBigEndian32(bytes, 16, rate);
    // Byte 50 is the first data byte, after the header and the frame's two control bytes, and its
    // low nibble is the first sample. The mask keeps the nibble at 0 to 7, since 8 and above would
    // be negative. Without frames the vector ends at 48 bytes and this write would run past it.
    if (frames > 0) bytes[50] = marker & 0x7;
    return bytes;
}

// The send data of a trigger: words 0..6 little-endian, the u16 at 8 being
// the pitch word (low half of word 2).
std::vector<uint8_t> triggerData(uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3, uint32_t w4 = 0,
                                 uint32_t w5 = 0, uint32_t w6 = 0) {
    // All 28 bytes are built whatever the test wants sent; the size given to onRpcCall decides how
    // many of them count.
    const uint32_t words[7] = {w0, w1, w2, w3, w4, w5, w6};
    std::vector<uint8_t> bytes(28);
    std::memcpy(bytes.data(), words, sizeof words);
    return bytes;
}

class SfxPlayerTest : public ::testing::Test {
protected:
    // The player takes ownership of the output, so the records live in the fixture, where the test
    // can still read them.
    void SetUp() override {
        player.init();
        player.setOutput(std::make_unique<RecordingOutput>(&records));
        player.audioReady.store(true);
    }
    // The address goes in word 3 and the default 20 bytes cover words 0 to 4. The pitch word
    // 0x1000 is the neutral one: 4096 / 0x1000 plays at 1.0.
    void trigger(uint32_t address, uint32_t voice = 0xFFFF, uint32_t function = 0x8010, uint32_t size = 20) {
        std::vector<uint8_t> send = triggerData(0xFFFF, voice, 0x1000, address);
        player.onRpcCall(SpuSfxPlayer::kSoundLibraryServiceId, function, send.data(), size);
    }
    // The order of these calls matters to a test: an address that isn't cached falls back on the
    // samples in the order they were cached.
    void cache(uint32_t address, uint32_t frames = 4, uint32_t rate = 22050, uint8_t marker = 1) {
        std::vector<uint8_t> vag = makeVag(frames, rate, marker);
        player.cacheVagFromFileRead(vag.data(), uint32_t(vag.size()), address);
    }
    // Counts what the output was told, independently of the player's own list in voiceKeys, so the
    // two can be checked against each other.
    size_t playingCount() const {
        size_t n = 0;
        for (const auto& [id, record] : records) n += record.playing;
        return n;
    }

    // Declared before the player so that it is destroyed after it: the player's output holds a
    // pointer to this map.
    std::map<SfxSoundOutput::SoundId, RecordingOutput::Record> records;
    SpuSfxPlayer player;
};

TEST_F(SfxPlayerTest, TriggerPlaysTheSampleAtItsAddressAsAMonoWave) {
    cache(0x00200000, 4, 22050);
    // The mask is applied here, before the player sees the word: 0x80200000 becomes 0x00200000,
    // the cached address. The function is 0x8100, where the trigger helper sends 0x8010; both
    // start a sound.
    std::vector<uint8_t> send = triggerData(0xFFFF, 0xFFFF, 0x0800, 0x80200000u & 0x1FFFFFF);
    player.onRpcCall(SpuSfxPlayer::kSoundLibraryServiceId, 0x8100, send.data(), 20);
    ASSERT_EQ(records.size(), 1u);
    const RecordingOutput::Record& record = records.begin()->second;
    EXPECT_TRUE(record.playing);
    EXPECT_FLOAT_EQ(record.pitch, 2.0f);  // 4096 / 0x800
    EXPECT_FLOAT_EQ(record.volume, 1.0f);
    // RIFF header of 44 bytes, one channel at the sample's rate, then 4 * 28 samples.
    ASSERT_EQ(record.wav.size(), 44u + 4 * 28 * 2);
    EXPECT_EQ(std::string(record.wav.begin(), record.wav.begin() + 4), "RIFF");
    EXPECT_EQ(std::string(record.wav.begin() + 8, record.wav.begin() + 16), "WAVEfmt ");
    // Byte 22 is the low byte of the channel count; the rate follows at 24 and the samples start
    // at 44.
    EXPECT_EQ(record.wav[22], 1);
    uint32_t rate;
    std::memcpy(&rate, record.wav.data() + 24, 4);
    EXPECT_EQ(rate, 22050u);
    int16_t first;
    std::memcpy(&first, record.wav.data() + 44, 2);
    EXPECT_EQ(first, 4096);
}

TEST_F(SfxPlayerTest, TriggersThatAreNotTriggersDoNothing) {
    cache(0x00200000);
    struct Case {
        const char* what;
        uint32_t service, function, size;
    } cases[] = {
        {"send data of 19 bytes", SpuSfxPlayer::kSoundLibraryServiceId, 0x8010, 19},
        {"function 0x8020", SpuSfxPlayer::kSoundLibraryServiceId, 0x8020, 20},
        {"another service", 0x80000700, 0x8010, 20},
    };
    // The address is a cached one and the data is otherwise a valid trigger, so only the service,
    // function or size under test can be the reason for silence.
    std::vector<uint8_t> send = triggerData(0xFFFF, 0xFFFF, 0x1000, 0x00200000);
    for (const Case& c : cases) {
        player.onRpcCall(c.service, c.function, send.data(), c.size);
        EXPECT_TRUE(records.empty()) << c.what;
    }
    player.onRpcCall(SpuSfxPlayer::kSoundLibraryServiceId, 0x8010, nullptr, 20);
    EXPECT_TRUE(records.empty()) << "no send data";
}

TEST_F(SfxPlayerTest, AddressWordsFiveAndSixCountOnlyWhenSent) {
    // Cached first on purpose: the fallback picks the last cached sample, so getting this one can
    // only come from reading word 5.
    cache(0x00300000, 4, 22050, 3);
    cache(0x00200000, 4, 22050, 2);  // the last cached
    // Words 3 and 4 hold no address; word 5 does, but only 20 bytes are sent.
    std::vector<uint8_t> send = triggerData(0xFFFF, 0xFFFF, 0x1000, 5, 0x20000000, 0x00300000);
    player.onRpcCall(SpuSfxPlayer::kSoundLibraryServiceId, 0x8010, send.data(), 20);
    ASSERT_EQ(player.voiceKeys(), std::vector<uint32_t>{0x00200000});
    // Empties the voice list, so that the second check sees the new voice alone.
    player.stopAll();
    player.onRpcCall(SpuSfxPlayer::kSoundLibraryServiceId, 0x8010, send.data(), 24);
    EXPECT_EQ(player.voiceKeys(), std::vector<uint32_t>{0x00300000});
}

TEST_F(SfxPlayerTest, UncachedAddressFallsBackToTheRecentSampleOrTheLast) {
    for (uint32_t i = 0; i < 5; ++i) cache(0x00100000 + 0x1000 * i, 4, 22050, uint8_t(i));
    trigger(0x00900000, 2);  // never cached: voice 2 is the third-oldest sample
    // The voice is keyed by the address of the sample that was picked, not by the 0x00900000 that
    // was asked for.
    EXPECT_EQ(player.voiceKeys(), std::vector<uint32_t>{0x00102000});
    trigger(0x00900000, 30);  // no such recent sample: the last cached
    EXPECT_EQ(player.voiceKeys(), (std::vector<uint32_t>{0x00102000, 0x00104000}));
}

TEST_F(SfxPlayerTest, AtMostFourVoicesTheOldestStoppedFirst) {
    for (uint32_t i = 0; i < 5; ++i) cache(0x00100000 + 0x1000 * i);
    for (uint32_t i = 0; i < 5; ++i) trigger(0x00100000 + 0x1000 * i);
    EXPECT_EQ(player.voiceKeys(), (std::vector<uint32_t>{0x00101000, 0x00102000, 0x00103000, 0x00104000}));
    // The first sound made was the one at 0x00100000, whose key is missing from the list above; it
    // has to be both stopped and unloaded.
    EXPECT_FALSE(records[1].playing);
    EXPECT_TRUE(records[1].unloaded);
    EXPECT_EQ(playingCount(), 4u);
}

TEST_F(SfxPlayerTest, ASampleStillPlayingIsNotStartedAgainButAFinishedOneIs) {
    cache(0x00200000);
    trigger(0x00200000);
    trigger(0x00200000);
    EXPECT_EQ(records.size(), 1u);
    // The recording output never ends a sound by itself, so the test clears the flag that
    // isPlaying reports.
    records[1].playing = false;  // it ends
    trigger(0x00200000);
    EXPECT_EQ(records.size(), 2u);
    EXPECT_TRUE(records[1].unloaded) << "the finished voice is pruned at the next trigger";
    EXPECT_EQ(player.voiceKeys(), std::vector<uint32_t>{0x00200000});
}

TEST_F(SfxPlayerTest, ALongSampleStopsEveryOtherVoice) {
    cache(0x00100000);
    cache(0x00101000);
    // 6 s at 1,000 Hz: 6,000 samples, 215 frames.
    cache(0x00500000, 215, 1000);
    // These samples last only about 5 ms, 112 samples at 22,050 Hz, but the recording output keeps
    // them playing, so they still sound when the long one is triggered.
    trigger(0x00100000);
    trigger(0x00101000);
    trigger(0x00500000);
    EXPECT_EQ(player.voiceKeys(), std::vector<uint32_t>{0x00500000});
    EXPECT_EQ(playingCount(), 1u);
}

TEST_F(SfxPlayerTest, WithoutAudioNothingPlaysButSamplesAreCached) {
    player.audioReady.store(false);
    cache(0x00200000);
    trigger(0x00200000);
    EXPECT_TRUE(records.empty());
    VagSample found;
    EXPECT_TRUE(player.findSample(0x00200000, found));
}

TEST_F(SfxPlayerTest, AnEmptySampleIsCachedAndNeverPlayed) {
    std::vector<uint8_t> headerOnly = makeVag(0, 22050);
    // Leaves 12 bytes after the 48-byte header, less than one 16-byte frame, so there is nothing
    // whole to decode.
    headerOnly.resize(60);
    player.cacheVagFromFileRead(headerOnly.data(), 60, 0x00200000);
    trigger(0x00200000);
    EXPECT_TRUE(records.empty());
    EXPECT_EQ(player.lastAddress(), 0x00200000u);
}

TEST_F(SfxPlayerTest, CachingFromGuestMemoryStaysInsideRdram) {
    std::vector<uint8_t> rdram(0x2000000, 0);
    std::vector<uint8_t> vag = makeVag(4, 8000);
    std::memcpy(rdram.data() + 0x400000, vag.data(), vag.size());
    // The header and one frame fill the last 64 bytes of the 32 MB exactly, while the copied
    // header still claims four frames of data.
    std::memcpy(rdram.data() + 0x2000000 - 64, vag.data(), 64);
    player.cacheFromGuestMemory(rdram.data(), 0x80400000, uint32_t(vag.size()));
    VagSample found;
    // Cached through 0x80400000 but found at 0x400000: the upper address bits are dropped from the
    // key.
    ASSERT_TRUE(player.findSample(0x400000, found));
    EXPECT_EQ(found.rate, 8000);
    // Samples from guest memory stay out of the recent list, which the voice number of an uncached
    // trigger picks from.
    EXPECT_EQ(player.recentCount(), 0u);
    // A range running past 32 MB is refused, whatever the header says.
    player.cacheFromGuestMemory(rdram.data(), 0x2000000 - 64, 65);
    EXPECT_FALSE(player.findSample(0x2000000 - 64, found));
    // One byte less ends exactly at the top of memory and is accepted, so the limit itself is
    // inside the range.
    player.cacheFromGuestMemory(rdram.data(), 0x2000000 - 64, 64);
    EXPECT_TRUE(player.findSample(0x2000000 - 64, found));
}

}  // namespace
