/*
 * Caches decoded VAG samples by guest address and plays them as host sounds. Samples enter from
 * file reads or guest RAM; an RPC trigger is reduced to an address, a voice index and a pitch,
 * which playCached resolves to a sample and playSample hands to the output as a WAVE image. One
 * mutex guards the cache, the recent list, the voices and the output. The public methods take it
 * themselves and the private helpers expect it held, so a helper must not call a public method
 * that locks.
 */
#include "audio/spu_sfx_player.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Keeps the low 25 bits, an offset within 32 MB: 0x20100000 and 0x00100000 give the same key.
constexpr uint32_t kGuestAddressMask = 0x1FFFFFF;
constexpr uint32_t kRdramBytes = 0x2000000;
constexpr uint32_t kLowestSampleAddress = 0x1000;

uint32_t littleEndian32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

void putLittle(std::vector<uint8_t>& out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(uint8_t(value >> (8 * i)));
}

void putText(std::vector<uint8_t>& out, const char* text) { out.insert(out.end(), text, text + std::strlen(text)); }

bool isTrigger(uint32_t serviceId, uint32_t function, const uint8_t* send, uint32_t size) {
    // 20 bytes hold words 0 to 4, so a trigger's reads of those words need no further size check.
    if (serviceId != SpuSfxPlayer::kSoundLibraryServiceId || send == nullptr || size < 20) return false;
    return function == 0x8010 || (function & 0xFF00) == 0x8100;
}

void reportProblem(const std::string& problem, uint32_t address) {
    if (problem.empty()) return;
    std::printf("[spu] VAG a 0x%x: %s\n", address, problem.c_str());
    std::fflush(stdout);
}

}  // namespace

// The RIFF size counts what follows its first 8 bytes, hence the 36. For 100 samples the data is
// 200 bytes, the RIFF size 236 and the whole image 244.
std::vector<uint8_t> buildMonoWave(const std::vector<int16_t>& pcm, int32_t rate) {
    const uint32_t dataBytes = uint32_t(pcm.size() * 2);
    std::vector<uint8_t> wav;
    wav.reserve(44 + dataBytes);
    putText(wav, "RIFF");
    putLittle(wav, dataBytes + 36, 4);
    putText(wav, "WAVEfmt ");
    putLittle(wav, 16, 4);
    putLittle(wav, 1, 2);  // PCM
    putLittle(wav, 1, 2);  // one channel
    putLittle(wav, uint32_t(rate), 4);
    putLittle(wav, uint32_t(rate) * 2, 4);
    putLittle(wav, 2, 2);
    putLittle(wav, 16, 2);
    putText(wav, "data");
    putLittle(wav, dataBytes, 4);
    for (int16_t sample : pcm) putLittle(wav, uint16_t(sample), 2);
    return wav;
}

void SpuSfxPlayer::init() {
    std::lock_guard<std::mutex> lock(mutex_);
    stopAllLocked();
    lastAddress_ = 0;
    recentSamples_.clear();
    recentAddresses_.clear();
    samplesByAddress_.clear();
    samplesByAddress_.max_load_factor(1.0f);
}

// init takes the mutex itself, so it must not be held here.
void SpuSfxPlayer::shutdown() { init(); }

void SpuSfxPlayer::stopAll() {
    std::lock_guard<std::mutex> lock(mutex_);
    stopAllLocked();
}

void SpuSfxPlayer::setOutput(std::unique_ptr<SfxSoundOutput> output) {
    std::lock_guard<std::mutex> lock(mutex_);
    // The voices hold ids given out by the old output, so they are stopped before it is replaced.
    stopAllLocked();
    output_ = std::move(output);
}

void SpuSfxPlayer::cacheVagFromFileRead(const uint8_t* bytes, uint32_t count, uint32_t guestAddress) {
    if (!bytes || count < kVagHeaderBytes) return;
    VagSample sample;
    std::string problem;
    // Decoding runs before the mutex is taken, so it does not hold up playback.
    const bool decoded = decodeVag(bytes, count, sample, &problem);
    reportProblem(problem, guestAddress);
    if (!decoded) return;
    const uint32_t key = guestAddress & kGuestAddressMask;
    std::lock_guard<std::mutex> lock(mutex_);
    // Copied here because the recent list takes the sample by move below.
    samplesByAddress_[key] = sample;
    lastAddress_ = key;
    recentSamples_.push_back(std::move(sample));
    recentAddresses_.push_back(key);
    // Both deques grow and shrink together, so one index names a sample and its key. The 33rd
    // entry drops the oldest, and every later index moves down by one.
    if (recentSamples_.size() > kRecentSampleLimit) {
        recentSamples_.pop_front();
        recentAddresses_.pop_front();
    }
}

void SpuSfxPlayer::cacheFromGuestMemory(const uint8_t* rdram, uint32_t guestAddress, uint32_t length) {
    if (!rdram || length < kVagHeaderBytes) return;
    const uint32_t address = guestAddress & kGuestAddressMask;
    // Added in 64 bits so that a huge length cannot wrap past the test. Address 0x1FFFF00 with
    // length 0x200 ends at 0x2000100 and is refused.
    if (uint64_t(address) + length > kRdramBytes) return;
    VagSample sample;
    std::string problem;
    const bool decoded = decodeVag(rdram + address, length, sample, &problem);
    reportProblem(problem, address);
    if (!decoded) return;
    std::lock_guard<std::mutex> lock(mutex_);
    samplesByAddress_[address] = std::move(sample);
    lastAddress_ = address;
}

void SpuSfxPlayer::onRpcCall(uint32_t serviceId, uint32_t function, const uint8_t* send, uint32_t sendSize) {
    if (!isTrigger(serviceId, function, send, sendSize)) return;
    auto word = [send](int k) { return littleEndian32(send + 4 * k); };

    std::optional<uint32_t> voiceIndex;
    // Word 1 wins when both are below 24; when neither is, no index is passed on.
    if (word(1) < 24) {
        voiceIndex = word(1);
    } else if (word(0) < 24) {
        voiceIndex = word(0);
    }

    // The first of words 3 to 6 that looks like a guest RAM address; words 5
    // and 6 only when the send data holds them.
    std::optional<uint32_t> address;
    for (int k = 3; k <= 6 && !address; ++k) {
        // With 20 bytes the search ends after word 4; word 5 needs 24 bytes and word 6 needs 28.
        if (uint32_t(4 * k + 4) > sendSize) break;
        const uint32_t value = word(k);
        // The value is compared unmasked, so a word with higher bits set, such as 0x20100000, is
        // passed over.
        if (value >= kLowestSampleAddress && value <= kGuestAddressMask) address = value;
    }
    if (!address) {
        // The lock ends with this block, because playCached below takes the same non-recursive
        // mutex.
        std::lock_guard<std::mutex> lock(mutex_);
        address = lastAddress_;
    }

    const uint16_t h = uint16_t(send[8] | (send[9] << 8));
    // The pitch is the inverse of h: 0x800 gives 2.0 and 0x2000 gives 0.5. Zero would divide by
    // zero, so it plays at 1.0.
    const float pitch = h == 0 ? 1.0f : 4096.0f / float(h);
    playCached(*address, pitch, 1.0f, voiceIndex);
}

void SpuSfxPlayer::playCached(uint32_t address, float pitch, float volume, std::optional<uint32_t> voiceIndex) {
    // Held until playSample returns, since sample points into the containers that the caching
    // methods change.
    std::lock_guard<std::mutex> lock(mutex_);
    uint32_t key = address & kGuestAddressMask;
    const VagSample* sample = nullptr;
    if (auto it = samplesByAddress_.find(key); it != samplesByAddress_.end()) {
        sample = &it->second;
    } else if (voiceIndex && *voiceIndex < recentSamples_.size() && *voiceIndex < recentAddresses_.size()) {
        sample = &recentSamples_[*voiceIndex];
        // The key follows the sample actually found, because playSample uses it to detect one that
        // is already sounding.
        key = recentAddresses_[*voiceIndex];
    } else if (auto last = samplesByAddress_.find(lastAddress_); last != samplesByAddress_.end()) {
        sample = &last->second;
        key = lastAddress_;
    }
    if (sample == nullptr || sample->pcm.empty()) return;
    // Long means more than five seconds at the sample's own rate: at 22050 Hz, from 110251 samples
    // on.
    const bool isLong = uint64_t(sample->rate) * 5 < sample->pcm.size();
    playSample(key, *sample, pitch, volume, isLong);
}

void SpuSfxPlayer::playSample(uint32_t key, const VagSample& sample, float pitch, float volume, bool isLong) {
    if (!audioReady.load() || !output_ || sample.pcm.empty()) return;
    // Pruning comes before the key test, so a sample that has finished can be played again.
    pruneFinished();
    for (const Voice& voice : voices_) {
        if (voice.key == key) return;  // a sample is never heard twice at once
    }
    // A long sample silences all the others. Otherwise the loop below drops the oldest voices
    // until three remain, leaving room for this one.
    if (isLong) stopAllLocked();
    while (voices_.size() > kVoiceLimit - 1) removeVoice(0);

    const std::vector<uint8_t> wav = buildMonoWave(sample.pcm, sample.rate);
    const SfxSoundOutput::SoundId sound = output_->load(wav);
    // An id of 0 counts as a failed load and no voice is recorded, though older voices may already
    // have been removed above.
    if (sound == 0) return;
    output_->setPitch(sound, pitch);
    output_->setVolume(sound, volume);
    voices_.push_back(Voice{sound, key});
    output_->play(sound);
}

void SpuSfxPlayer::pruneFinished() {
    // Walks backwards so that an erase moves only entries already visited. The caller has checked
    // that output_ is not null.
    for (size_t i = voices_.size(); i-- > 0;) {
        if (!output_->isPlaying(voices_[i].sound)) {
            output_->unload(voices_[i].sound);
            voices_.erase(voices_.begin() + std::ptrdiff_t(i));
        }
    }
}

void SpuSfxPlayer::removeVoice(size_t index) {
    output_->stop(voices_[index].sound);
    output_->unload(voices_[index].sound);
    voices_.erase(voices_.begin() + std::ptrdiff_t(index));
}

void SpuSfxPlayer::stopAllLocked() {
    // Without an output there is nothing to stop or unload, and removeVoice would dereference
    // null.
    if (!output_) {
        voices_.clear();
        return;
    }
    while (!voices_.empty()) removeVoice(0);
}

bool SpuSfxPlayer::findSample(uint32_t key, VagSample& out) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = samplesByAddress_.find(key & kGuestAddressMask);
    if (it == samplesByAddress_.end()) return false;
    // Copied out under the lock, so the caller's sample outlives a later replacement or clearing.
    // On a miss, out is left as it was.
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

std::vector<uint32_t> SpuSfxPlayer::voiceKeys() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<uint32_t> keys;
    // Does not ask the output, so a voice that has finished is still listed until the next pruning
    // or stop.
    for (const Voice& voice : voices_) keys.push_back(voice.key);
    return keys;
}
