#pragma once
// SpuSfxPlayer: keeps the game's one-shot VAG samples, decoded, by the guest
// address each file was read to, and plays one as a host sound beside the
// SPU2 stream when a sound-library RPC that the system's own service answers
// names it. At most 4 voices sound at once, one sample never twice at once.

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

#include "audio/sfx_sound_output.h"
#include "audio/vag_decoder.h"

class SpuSfxPlayer {
public:
    static constexpr size_t kRecentSampleLimit = 32;
    static constexpr size_t kVoiceLimit = 4;
    static constexpr uint32_t kSoundLibraryServiceId = 0x80000701;

    // An empty player (the cache cleared, no voices).
    void init();
    // Every voice stopped and unloaded and every sample freed; the output is
    // kept.
    void shutdown();
    // Every voice stopped, unloaded and removed.
    void stopAll();
    // Where voices sound; null plays nothing. Stops the voices of the output
    // it replaces.
    void setOutput(std::unique_ptr<SfxSoundOutput> output);

    // Decodes the bytes of a VAG file read to guestAddress and caches the
    // sample under guestAddress & 0x1FFFFFF, replacing one cached there
    // before, and as the newest of the recent samples. Bytes that do not
    // decode are ignored.
    void cacheVagFromFileRead(const uint8_t* bytes, uint32_t count, uint32_t guestAddress);
    // Caches a VAG lying in guest RAM (32 MB from rdram) at address; the
    // recent samples are not touched.
    void cacheFromGuestMemory(const uint8_t* rdram, uint32_t guestAddress, uint32_t length);

    // A sound-library RPC that the IOP side's own service answered, with its
    // send data (null when none is in guest memory) and size: a trigger
    // (function 0x8010 or 0x81xx of service 0x80000701 with 20 bytes or more)
    // plays the sample it names.
    void onRpcCall(uint32_t serviceId, uint32_t function, const uint8_t* send, uint32_t sendSize);
    // Plays the sample cached at address, else the recent sample at
    // voiceIndex, else the last cached one.
    void playCached(uint32_t address, float pitch, float volume, std::optional<uint32_t> voiceIndex);

    // The sample cached under key (guest address & 0x1FFFFFF); false when none.
    bool findSample(uint32_t key, VagSample& out);
    uint32_t lastAddress();
    size_t recentCount();
    // Keys of the voices not yet unloaded, oldest first.
    std::vector<uint32_t> voiceKeys();

    // Whether the audio device is ready; nothing plays while it is false.
    std::atomic<bool> audioReady{false};

private:
    struct Voice {
        SfxSoundOutput::SoundId sound = 0;
        uint32_t key = 0;
    };

    // These expect mutex_ held.
    void playSample(uint32_t key, const VagSample& sample, float pitch, float volume, bool isLong);
    void pruneFinished();
    void removeVoice(size_t index);
    void stopAllLocked();

    std::mutex mutex_;
    std::unique_ptr<SfxSoundOutput> output_;
    std::deque<Voice> voices_;
    uint32_t lastAddress_ = 0;
    std::deque<VagSample> recentSamples_;
    std::deque<uint32_t> recentAddresses_;
    std::unordered_map<uint32_t, VagSample> samplesByAddress_;
};

// The in-memory WAVE file of a mono 16-bit sample: a 44-byte header, then
// the samples little-endian.
std::vector<uint8_t> buildMonoWave(const std::vector<int16_t>& pcm, int32_t rate);
