/*
 * Decodes a WAV held in memory into a voice of stereo floats and plays it through a shared mixer.
 * fromWav() sets mixer and voice together, so each control method tests only the voice before
 * using both. A Sound without a voice ignores the controls and reports that it is not playing.
 */
#include "platform/media_sound.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/media_audio_device.h"

namespace media {
namespace {

void setError(std::string* error, std::string text) {
    if (error != nullptr) *error = std::move(text);
}

// The WAV's samples as interleaved stereo floats at the file's own rate.
bool decodeWav(std::span<const uint8_t> wav, SoundVoice& voice, std::string* error) {
    SDL_RWops* source = SDL_RWFromConstMem(wav.data(), static_cast<int>(wav.size()));
    if (source == nullptr) {
        setError(error, SDL_GetError());
        return false;
    }
    SDL_AudioSpec spec{};
    Uint8* data = nullptr;
    Uint32 length = 0;
    // The 1 makes SDL close the source even when loading fails, so no path here frees it.
    if (SDL_LoadWAV_RW(source, 1, &spec, &data, &length) == nullptr) {
        setError(error, std::string("not a WAV file: ") + SDL_GetError());
        return false;
    }
    if (length == 0 || spec.freq <= 0) {
        SDL_FreeWAV(data);
        setError(error, "the WAV file holds no samples");
        return false;
    }
    SDL_AudioCVT conversion{};
    // The rate is the same on both sides, so only sample format and channel count change. The
    // result is negative for failure, 0 when the data already fits and 1 when a conversion is
    // needed.
    const int built = SDL_BuildAudioCVT(&conversion, spec.format, spec.channels, spec.freq, AUDIO_F32SYS,
                                        kAudioChannels, spec.freq);
    if (built < 0) {
        SDL_FreeWAV(data);
        setError(error, std::string("unsupported WAV format: ") + SDL_GetError());
        return false;
    }
    // SDL converts in place, so the buffer must hold the largest intermediate size: len_mult times
    // the input.
    const auto growth = static_cast<std::size_t>(std::max(conversion.len_mult, 1));
    std::vector<uint8_t> buffer(static_cast<std::size_t>(length) * growth);
    std::memcpy(buffer.data(), data, length);
    SDL_FreeWAV(data);
    std::size_t convertedBytes = length;
    if (built == 1) {
        conversion.buf = buffer.data();
        conversion.len = static_cast<int>(length);
        if (SDL_ConvertAudio(&conversion) != 0) {
            setError(error, std::string("WAV conversion failed: ") + SDL_GetError());
            return false;
        }
        convertedBytes = static_cast<std::size_t>(conversion.len_cvt);
    }
    // For example, 1000 frames of 16-bit mono are 2000 bytes and become 8000 as stereo floats;
    // 8000 / (4 * 2) gives 1000 frames again. An incomplete last frame is dropped.
    const std::size_t frames = convertedBytes / (sizeof(float) * kAudioChannels);
    if (frames == 0) {
        setError(error, "the WAV file holds no samples");
        return false;
    }
    voice.frames.resize(frames * kAudioChannels);
    std::memcpy(voice.frames.data(), buffer.data(), voice.frames.size() * sizeof(float));
    // The samples were not resampled, so the voice has to carry the file's rate along.
    voice.sourceRate = static_cast<uint32_t>(spec.freq);
    return true;
}

}  // namespace

Sound::~Sound() { stop(); }

Sound& Sound::operator=(Sound&& other) noexcept {
    if (this != &other) {
        // The old voice is stopped while its mixer is still known; after the moves this object
        // could no longer reach it.
        stop();
        mixer_ = std::move(other.mixer_);
        voice_ = std::move(other.voice_);
    }
    return *this;
}

std::optional<Sound> Sound::fromWav(AudioDevice& device, std::span<const uint8_t> wav, std::string* error) {
    return fromWav(device.mixer(), wav, error);
}

std::optional<Sound> Sound::fromWav(std::shared_ptr<SoundMixer> mixer, std::span<const uint8_t> wav,
                                    std::string* error) {
    if (!mixer) {
        setError(error, "no mixer to play on");
        return std::nullopt;
    }
    auto voice = std::make_shared<SoundVoice>();
    // The voice is filled before any Sound refers to it, so a failed decode leaves nothing to
    // undo.
    if (!decodeWav(wav, *voice, error)) return std::nullopt;
    Sound sound;
    sound.mixer_ = std::move(mixer);
    sound.voice_ = std::move(voice);
    return sound;
}

void Sound::setPitch(float pitch) {
    if (voice_) mixer_->setPitch(*voice_, pitch);
}

void Sound::setVolume(float volume) {
    if (voice_) mixer_->setVolume(*voice_, volume);
}

void Sound::play() {
    // Start and stop hand over the shared pointer itself, while the pitch and volume calls pass
    // the voice by reference.
    if (voice_) mixer_->start(voice_);
}

void Sound::stop() {
    if (voice_) mixer_->stop(voice_);
}

bool Sound::isPlaying() const { return voice_ && mixer_->isPlaying(*voice_); }

}  // namespace media
