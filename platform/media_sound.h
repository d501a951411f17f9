#pragma once
// A one-shot sound made from an in-memory WAV file, played on an audio
// device's mixer with its own pitch and volume. Several play at once.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "platform/media_sound_mixer.h"

namespace media {

class AudioDevice;

class Sound {
public:
    Sound() = default;
    ~Sound();
    Sound(Sound&& other) noexcept = default;
    Sound& operator=(Sound&& other) noexcept;
    Sound(const Sound&) = delete;
    Sound& operator=(const Sound&) = delete;

    // Decodes a WAV file (any sample format and rate, mono or stereo). Empty,
    // with the reason in error when given, when the bytes are no WAV file or
    // hold no samples. Loading needs no open device; playing does.
    static std::optional<Sound> fromWav(AudioDevice& device, std::span<const uint8_t> wav,
                                        std::string* error = nullptr);
    static std::optional<Sound> fromWav(std::shared_ptr<SoundMixer> mixer, std::span<const uint8_t> wav,
                                        std::string* error = nullptr);

    bool isLoaded() const { return voice_ != nullptr; }
    uint32_t sampleRate() const { return voice_ ? voice_->sourceRate : 0; }
    std::size_t frameCount() const { return voice_ ? voice_->frameCount() : 0; }

    // A rate change: 2 plays twice as fast, an octave higher.
    void setPitch(float pitch);
    void setVolume(float volume);
    // From the beginning, also when it plays already. Nothing while the
    // device is closed.
    void play();
    void stop();
    bool isPlaying() const;

private:
    std::shared_ptr<SoundMixer> mixer_;
    std::shared_ptr<SoundVoice> voice_;
};

}  // namespace media
