#include "audio/spu_sfx_player.h"

// Playback (voices, the RPC trigger) is inert until the sound subsystem
// lands; decoding and caching are complete.

void SpuSfxPlayer::init() {
    std::lock_guard<std::mutex> lock(mutex_);
    lastAddress_ = 0;
    recentSamples_.clear();
    recentAddresses_.clear();
    samplesByAddress_.clear();
}

void SpuSfxPlayer::shutdown() { init(); }

void SpuSfxPlayer::cacheVagFromFileRead(const uint8_t* bytes, uint32_t count, uint32_t guestAddress) {
    if (!bytes || count < kVagHeaderBytes) return;
    VagSample sample;
    if (!decodeVag(bytes, count, sample)) return;
    const uint32_t key = guestAddress & 0x1FFFFFF;
    std::lock_guard<std::mutex> lock(mutex_);
    samplesByAddress_[key] = sample;
    lastAddress_ = key;
    recentSamples_.push_back(std::move(sample));
    recentAddresses_.push_back(key);
    if (recentSamples_.size() > kRecentSampleLimit) {
        recentSamples_.pop_front();
        recentAddresses_.pop_front();
    }
}

bool SpuSfxPlayer::findSample(uint32_t key, VagSample& out) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = samplesByAddress_.find(key & 0x1FFFFFF);
    if (it == samplesByAddress_.end()) return false;
    out = it->second;
    return true;
}

uint32_t SpuSfxPlayer::lastAddress() {
    std::lock_guard<std::mutex> lock(mutex_);
    return lastAddress_;
}

size_t SpuSfxPlayer::recentCount() {
    std::lock_guard<std::mutex> lock(mutex_);
    return recentSamples_.size();
}

void SpuSfxPlayer::onRpcCall(uint32_t, uint32_t, const uint8_t*, uint32_t) {}
