/*
 * Backs the sound-effect interface with media::Sound objects, all built on one shared mixer. A
 * successful load yields an id, which the other calls look up in a map; an id that is 0, unknown
 * or already unloaded is ignored, and counts as not playing.
 */
#include "audio/sfx_sound_output.h"

#include <unordered_map>
#include <utility>

#include "platform/media_sound.h"

namespace {

class MixerSfxOutput final : public SfxSoundOutput {
public:
    explicit MixerSfxOutput(std::shared_ptr<media::SoundMixer> mixer) : mixer_(std::move(mixer)) {}

    SoundId load(std::span<const uint8_t> wav) override {
        std::optional<media::Sound> sound = media::Sound::fromWav(mixer_, wav);
        // Returning before nextId_ moves means a failed load uses up no id.
        if (!sound || !sound->isLoaded()) return 0;
        const SoundId id = nextId_++;
        sounds_.emplace(id, std::move(*sound));
        return id;
    }
    void setPitch(SoundId id, float pitch) override {
        if (media::Sound* sound = find(id)) sound->setPitch(pitch);
    }
    void setVolume(SoundId id, float volume) override {
        if (media::Sound* sound = find(id)) sound->setVolume(volume);
    }
    void play(SoundId id) override {
        if (media::Sound* sound = find(id)) sound->play();
    }
    void stop(SoundId id) override {
        if (media::Sound* sound = find(id)) sound->stop();
    }
    bool isPlaying(SoundId id) override {
        media::Sound* sound = find(id);
        return sound != nullptr && sound->isPlaying();
    }
    // Erasing an id that is not in the map does nothing, so a second unload is harmless.
    void unload(SoundId id) override { sounds_.erase(id); }

private:
    // The pointer survives later loads, since unordered_map does not move its elements when it
    // grows, but not an unload of the same id.
    media::Sound* find(SoundId id) {
        auto it = sounds_.find(id);
        return it == sounds_.end() ? nullptr : &it->second;
    }

    std::shared_ptr<media::SoundMixer> mixer_;
    std::unordered_map<SoundId, media::Sound> sounds_;
    SoundId nextId_ = 1;
};

}  // namespace

std::unique_ptr<SfxSoundOutput> makeMixerSfxOutput(std::shared_ptr<media::SoundMixer> mixer) {
    return std::make_unique<MixerSfxOutput>(std::move(mixer));
}
