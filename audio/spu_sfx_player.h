#pragma once
// SpuSfxPlayer: keeps the game's one-shot VAG samples, decoded, by guest
// address and plays them as host sounds beside the SPU2 stream. Playback
// arrives with the sound subsystem; caching works now.

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "audio/vag_decoder.h"

class SpuSfxPlayer {
public:
    static constexpr size_t kRecentSampleLimit = 32;

    // An empty player.
    void init();
    // Stops and unloads every voice and clears the cache.
    void shutdown();
    // Decodes the bytes of a VAG file read to guestAddress and caches the
    // sample under guestAddress & 0x1FFFFFF, replacing one cached there
    // before. Bytes that do not decode are ignored. Takes the player's lock.
    void cacheVagFromFileRead(const uint8_t* bytes, uint32_t count, uint32_t guestAddress);

    // The sample cached under key (guest address & 0x1FFFFFF); false when none.
    bool findSample(uint32_t key, VagSample& out);
    uint32_t lastAddress();
    size_t recentCount();

    // A sound-library RPC that the IOP side's own service answered, with its
    // send data (null when none is in guest memory) and size. The trigger of
    // one-shot samples arrives with the sound subsystem; until then it does
    // nothing.
    void onRpcCall(uint32_t serviceId, uint32_t function, const uint8_t* send, uint32_t sendSize);

    // Whether the audio device is ready; nothing plays while it is false.
    std::atomic<bool> audioReady{false};

private:
    std::mutex mutex_;
    uint32_t lastAddress_ = 0;
    std::deque<VagSample> recentSamples_;
    std::deque<uint32_t> recentAddresses_;
    std::unordered_map<uint32_t, VagSample> samplesByAddress_;
};
