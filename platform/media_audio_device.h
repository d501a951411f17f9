#pragma once
// The one audio device: 48 kHz, signed 16-bit stereo, filled by a pull
// callback on the device's own thread, with the one-shot sounds mixed in
// after it and a master volume over both. Not finding a device is not an
// error: the run goes on without sound.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/media_sound_mixer.h"

namespace media {

inline constexpr unsigned kDefaultAudioBufferFrames = 1024;

class AudioDevice {
public:
    // Fills frameCount interleaved stereo frames; whatever it leaves is played
    // as it is, so it must write every frame (silence where it has none).
    using StreamCallback = std::function<void(int16_t* stereoFrames, unsigned frameCount)>;

    AudioDevice();
    ~AudioDevice();
    AudioDevice(const AudioDevice&) = delete;
    AudioDevice& operator=(const AudioDevice&) = delete;

    // Opens the system's default output and starts pulling. False, with
    // lastError(), when there is no device; isReady() tells the same.
    bool open(unsigned bufferFrames = kDefaultAudioBufferFrames);
    void close();
    bool isReady() const { return device_ != 0; }
    const std::string& lastError() const { return lastError_; }
    // Frames of each pull, as the device granted them.
    unsigned bufferFrames() const { return bufferFrames_; }

    // The stream; without one the stream is silence. May be changed while the
    // device plays.
    void setStreamCallback(StreamCallback callback);

    // 1 is full volume; below 0 counts as 0.
    void setMasterVolume(float volume);
    // The master volume a user's text (VEK_AUDIO_VOLUME) asks for: a number
    // that is the whole text, from 0 (silence) to kMaxMasterVolume; empty
    // for anything else ("50%", "0,5", "abc", "-1", "50").
    static constexpr float kMaxMasterVolume = 4.0f;
    static std::optional<float> masterVolumeFromText(std::string_view text);
    float masterVolume() const { return masterVolume_.load(); }

    // Where the one-shot sounds of this device play (see media::Sound).
    const std::shared_ptr<SoundMixer>& mixer() const { return mixer_; }

private:
    static void pull(void* self, uint8_t* stream, int length);

    uint32_t device_ = 0;
    unsigned bufferFrames_ = 0;
    std::string lastError_;
    StreamCallback stream_;
    std::atomic<float> masterVolume_{1.0f};
    std::shared_ptr<SoundMixer> mixer_;
};

}  // namespace media
