/*
 * Mixes the playing voices into a block of 16-bit stereo output. start() and stop() edit the list
 * playing_, and mixInto() walks it on the device's thread, with one mutex guarding the list, the
 * voices' changing fields and the mix buffer. Whenever that lock is free, a voice's playing flag
 * is true exactly while the voice is in the list, so code that changes one has to change the
 * other.
 */
#include "platform/media_sound_mixer.h"

#include <algorithm>
#include <cmath>

namespace media {
namespace {

constexpr float kSampleScale = 32768.0f;

// Full scale is lopsided: -1.0 becomes -32768 exactly, but 1.0 would become 32768, one more than
// int16_t holds, so it is clamped to 32767 before the cast.
int16_t toSample(float value) {
    return static_cast<int16_t>(std::lrint(std::clamp(value * kSampleScale, -32768.0f, 32767.0f)));
}

}  // namespace

void SoundMixer::setOutputOpen(bool open) {
    std::lock_guard lock(mutex_);
    outputOpen_ = open;
    if (open) return;
    for (const auto& voice : playing_) voice->playing = false;
    playing_.clear();
}

bool SoundMixer::isOutputOpen() const {
    std::lock_guard lock(mutex_);
    return outputOpen_;
}

void SoundMixer::start(const std::shared_ptr<SoundVoice>& voice) {
    std::lock_guard lock(mutex_);
    if (!outputOpen_ || voice->frameCount() == 0) return;
    voice->position = 0.0;
    // A restarted voice is already in the list; a second entry would mix it twice per block and
    // move its position twice as fast.
    if (!voice->playing) playing_.push_back(voice);
    voice->playing = true;
}

void SoundMixer::stop(const std::shared_ptr<SoundVoice>& voice) {
    std::lock_guard lock(mutex_);
    voice->playing = false;
    std::erase(playing_, voice);
}

bool SoundMixer::isPlaying(const SoundVoice& voice) const {
    std::lock_guard lock(mutex_);
    return voice.playing;
}

void SoundMixer::setPitch(SoundVoice& voice, float pitch) {
    // Written as a negated comparison so that NaN is refused too. A negative pitch would drive the
    // position below zero, where the cast to an index is undefined.
    if (!(pitch > 0.0f) || !std::isfinite(pitch)) return;
    std::lock_guard lock(mutex_);
    voice.pitch = pitch;
}

void SoundMixer::setVolume(SoundVoice& voice, float volume) {
    std::lock_guard lock(mutex_);
    voice.volume = std::isfinite(volume) ? std::max(volume, 0.0f) : 0.0f;
}

std::size_t SoundMixer::playingCount() const {
    std::lock_guard lock(mutex_);
    return playing_.size();
}

void SoundMixer::mixInto(int16_t* stereoFrames, unsigned frameCount, float masterVolume) {
    std::lock_guard lock(mutex_);
    if (playing_.empty() && masterVolume == 1.0f) return;
    const std::size_t samples = static_cast<std::size_t>(frameCount) * kAudioChannels;
    mix_.resize(samples);
    for (std::size_t i = 0; i < samples; ++i) mix_[i] = static_cast<float>(stereoFrames[i]) / kSampleScale;
    for (const auto& voice : playing_) addVoice(*voice, mix_.data(), frameCount);
    // addVoice() only clears the flag, because erasing there would break the loop over playing_.
    std::erase_if(playing_, [](const std::shared_ptr<SoundVoice>& voice) { return !voice->playing; });
    for (std::size_t i = 0; i < samples; ++i) stereoFrames[i] = toSample(mix_[i] * masterVolume);
}

void SoundMixer::addVoice(SoundVoice& voice, float* mix, unsigned frameCount) {
    const std::size_t count = voice.frameCount();
    // Source frames to advance per output frame: a 24000 Hz sound moves 0.5 at pitch 1 and 1.0 at
    // pitch 2.
    const double step = static_cast<double>(voice.sourceRate) * voice.pitch / kAudioSampleRate;
    for (unsigned frame = 0; frame < frameCount; ++frame) {
        const auto index = static_cast<std::size_t>(voice.position);
        if (index >= count) {
            voice.playing = false;
            return;
        }
        // Linear interpolation between this source frame and the next.
        const std::size_t next = std::min(index + 1, count - 1);
        const auto fraction = static_cast<float>(voice.position - static_cast<double>(index));
        for (int channel = 0; channel < kAudioChannels; ++channel) {
            const float a = voice.frames[index * 2 + channel];
            const float b = voice.frames[next * 2 + channel];
            mix[frame * 2 + channel] += (a + (b - a) * fraction) * voice.volume;
        }
        voice.position += step;
    }
    // A voice whose last frame fell in this block stops now, not one block later.
    if (static_cast<std::size_t>(voice.position) >= count) voice.playing = false;
}

}  // namespace media
