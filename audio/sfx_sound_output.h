#pragma once
// Where SpuSfxPlayer's voices sound: loading an in-memory ".wav" file as a
// sound, its pitch and volume, play, stop, the playing test and unloading.
// The machine installs the output of the audio device's mixer; the tests
// install one that records what was asked of it.

#include <cstdint>
#include <memory>
#include <span>

namespace media {
class SoundMixer;
}

class SfxSoundOutput {
public:
    // A loaded sound; 0 is none.
    using SoundId = uint64_t;

    virtual ~SfxSoundOutput() = default;
    // Loads the WAV file as a wave and makes a sound of it; 0 when the wave
    // holds no data.
    virtual SoundId load(std::span<const uint8_t> wav) = 0;
    virtual void setPitch(SoundId sound, float pitch) = 0;
    virtual void setVolume(SoundId sound, float volume) = 0;
    virtual void play(SoundId sound) = 0;
    virtual void stop(SoundId sound) = 0;
    virtual bool isPlaying(SoundId sound) = 0;
    virtual void unload(SoundId sound) = 0;
};

// The output that plays on an audio device's one-shot mixer.
std::unique_ptr<SfxSoundOutput> makeMixerSfxOutput(std::shared_ptr<media::SoundMixer> mixer);
