#pragma once
// The one-shot sounds that play on the audio device: added into the device's
// output after the stream, each resampled by its own rate and pitch.

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace media {

inline constexpr int kAudioSampleRate = 48000;
inline constexpr int kAudioChannels = 2;

// One loaded sound: its samples and where its playing stands. Every field
// after `frames` and `sourceRate` changes only under the mixer's lock.
struct SoundVoice {
    std::vector<float> frames;  // interleaved stereo, -1 to 1
    uint32_t sourceRate = kAudioSampleRate;
    double position = 0.0;  // in source frames
    float pitch = 1.0f;
    float volume = 1.0f;
    bool playing = false;

    std::size_t frameCount() const { return frames.size() / 2; }
};

class SoundMixer {
public:
    // While the output is closed no sound starts; closing stops them all.
    void setOutputOpen(bool open);
    bool isOutputOpen() const;

    // Starts the sound from its beginning (again, when it plays already).
    void start(const std::shared_ptr<SoundVoice>& voice);
    void stop(const std::shared_ptr<SoundVoice>& voice);
    bool isPlaying(const SoundVoice& voice) const;
    // A pitch of 2 plays twice as fast, an octave higher; 0 or less is ignored.
    void setPitch(SoundVoice& voice, float pitch);
    // 1 is the sound as recorded; below 0 counts as 0.
    void setVolume(SoundVoice& voice, float volume);
    std::size_t playingCount() const;

    // On the device's thread: adds every playing sound to the stream's
    // frames (16-bit stereo, kAudioSampleRate), then applies the master volume
    // to the whole, clipping to 16 bits. A sound that reaches its end stops.
    void mixInto(int16_t* stereoFrames, unsigned frameCount, float masterVolume);

private:
    static void addVoice(SoundVoice& voice, float* mix, unsigned frameCount);

    mutable std::mutex mutex_;
    bool outputOpen_ = false;
    std::vector<std::shared_ptr<SoundVoice>> playing_;
    std::vector<float> mix_;
};

}  // namespace media
