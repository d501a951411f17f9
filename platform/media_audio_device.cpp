/*
 * Opens an SDL output whose own thread calls pull for each buffer. pull takes the stream
 * callback's samples, or silence, and lets the mixer add its sounds at the master volume. The
 * volume is atomic because that thread reads it, while the callback is swapped under SDL's device
 * lock.
 */
#include "platform/media_audio_device.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "platform/env_switch.h"
#include "platform/media_sdl.h"

namespace media {

AudioDevice::AudioDevice() : mixer_(std::make_shared<SoundMixer>()) {}

AudioDevice::~AudioDevice() { close(); }

bool AudioDevice::open(unsigned bufferFrames) {
    close();
    std::string error;
    if (!detail::startSdl(SDL_INIT_AUDIO, error)) {
        lastError_ = "the sound system did not start: " + error;
        return false;
    }
    SDL_AudioSpec wanted{};
    wanted.freq = kAudioSampleRate;
    wanted.format = AUDIO_S16SYS;
    wanted.channels = kAudioChannels;
    // The field is 16 bits wide, so the clamp comes before the cast; a request of 0 becomes 64.
    wanted.samples = static_cast<Uint16>(std::clamp(bufferFrames, 64u, 32768u));
    wanted.callback = &AudioDevice::pull;
    wanted.userdata = this;
    SDL_AudioSpec granted{};
    // No format changes allowed: the library converts to what the hardware takes.
    device_ = SDL_OpenAudioDevice(nullptr, 0, &wanted, &granted, 0);
    if (device_ == 0) {
        lastError_ = std::string("no audio device: ") + SDL_GetError();
        // Balances startSdl here, because close() returns early while device_ is 0.
        detail::stopSdl(SDL_INIT_AUDIO);
        return false;
    }
    bufferFrames_ = granted.samples;
    mixer_->setOutputOpen(true);
    lastError_.clear();
    // SDL opens devices paused, so pull first runs here, after the setup above.
    SDL_PauseAudioDevice(device_, 0);
    return true;
}

void AudioDevice::close() {
    if (device_ == 0) return;
    SDL_CloseAudioDevice(device_);
    device_ = 0;
    bufferFrames_ = 0;
    mixer_->setOutputOpen(false);
    detail::stopSdl(SDL_INIT_AUDIO);
}

void AudioDevice::setStreamCallback(StreamCallback callback) {
    // The lock keeps the device's thread out of the callback while it changes.
    if (device_ != 0) SDL_LockAudioDevice(device_);
    stream_ = std::move(callback);
    if (device_ != 0) SDL_UnlockAudioDevice(device_);
}

std::optional<float> AudioDevice::masterVolumeFromText(std::string_view text) {
    const std::optional<double> value = platform::parseWholeDecimal(text);
    if (!value || *value < 0.0 || *value > double(kMaxMasterVolume)) return std::nullopt;
    return float(*value);
}

void AudioDevice::setMasterVolume(float volume) {
    // NaN and infinities become silence. No upper limit applies here; kMaxMasterVolume binds only
    // masterVolumeFromText.
    masterVolume_.store(std::isfinite(volume) ? std::max(volume, 0.0f) : 0.0f);
}

void AudioDevice::pull(void* self, uint8_t* stream, int length) {
    auto& device = *static_cast<AudioDevice*>(self);
    // length is in bytes: at 4 bytes per stereo frame, 4096 bytes are 1024 frames.
    const unsigned frames = static_cast<unsigned>(length) / (kAudioChannels * sizeof(int16_t));
    auto* samples = reinterpret_cast<int16_t*>(stream);
    if (device.stream_) {
        device.stream_(samples, frames);
    } else {
        std::memset(stream, 0, static_cast<std::size_t>(length));
    }
    device.mixer_->mixInto(samples, frames, device.masterVolume_.load());
}

}  // namespace media
