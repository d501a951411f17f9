#include "audio/audio_stretch.h"

#include <soundtouch/SoundTouch.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "audio/audio_output_ring.h"
#include "audio/sound_clock.h"
#include "platform/env_switch.h"

namespace {

constexpr uint32_t kReserveFrames = 2400;       // 50 ms held beside the device's buffer
constexpr uint32_t kOverflowFrames = 12000;     // 250 ms
constexpr uint32_t kStallFrames = 2400;         // no SoundClock movement for 50 ms of requests
constexpr uint64_t kReportFrames = 240'000;     // 5 s of device time
constexpr float kGainScaleFrames = 512.0f;      // half a device buffer
constexpr float kDrainTempo = 0.5f;             // the held audio, played out at the slowest tempo
constexpr double kDrainMargin = 960.0;          // 20 ms short of where the held audio meets silence
constexpr uint32_t kTempoWindow = 50;
constexpr uint32_t kStableToLock = 50;
constexpr float kStableHigh = 1.04f, kStableLow = 0.9615385f;
constexpr float kLockedLow = 0.8333333f, kLockedHigh = 1.2f;

}  // namespace

AudioStretcher::AudioStretcher(AudioFrameRing& ring, FrameClock clock) : ring_(ring), clock_(clock) {}
AudioStretcher::~AudioStretcher() = default;

bool AudioStretcher::stretchSwitchOn(const char* value) { return value == nullptr || std::strcmp(value, "0") != 0; }

std::optional<uint32_t> AudioStretcher::askedTarget(const char* value) {
    if (value == nullptr) return std::nullopt;
    const std::optional<int64_t> ms = platform::parseWholeInteger(value);
    if (!ms || *ms < 5 || *ms > 200) return std::nullopt;
    return uint32_t(*ms) * 48;
}

uint32_t AudioStretcher::targetFromMilliseconds(const char* value) {
    return askedTarget(value).value_or(kDefaultTargetFrames);
}

bool AudioStretcher::setup() {
    const char* ms = platform::envValue("VEK_AUDIO_STRETCH_MS");
    if (ms != nullptr && !askedTarget(ms)) {
        platform::reportSwitchValue("VEK_AUDIO_STRETCH_MS", ms, "not a whole number of ms from 5 to 200",
                                    std::to_string(kDefaultTargetFrames / 48) + " ms");
    }
    return setup(stretchSwitchOn(platform::envValue("VEK_AUDIO_STRETCH")), targetFromMilliseconds(ms), false);
}

bool AudioStretcher::setup(bool on, uint32_t targetFrames, bool quiet) {
    on_ = on;
    target_ = targetFrames;
    if (on_ && !stretcher_) {
        stretcher_ = std::make_unique<soundtouch::SoundTouch>();
        soundtouch::SoundTouch& st = *stretcher_;
        st.setSampleRate(48000);
        st.setChannels(2);
        st.setSetting(SETTING_USE_QUICKSEEK, 0);
        st.setSetting(SETTING_USE_AA_FILTER, 0);
        st.setSetting(SETTING_SEQUENCE_MS, 30);
        st.setSetting(SETTING_SEEKWINDOW_MS, 20);
        st.setSetting(SETTING_OVERLAP_MS, 10);
        // One run at each tempo now, so that the device thread never meets a
        // first-time cost.
        const std::vector<float> silence(8192 * 2, 0.0f);
        for (const float tempo : {2.0f, 0.5f, 1.0f}) {
            st.setTempo(tempo);
            st.putSamples(silence.data(), 8192);
            while (st.receiveSamples(receivedFrames_, 1024) != 0) {
            }
        }
        st.clear();
        st.setTempo(1.0);
    }
    if (!quiet) {
        if (on_) {
            std::printf("[vek-audio] smooth audio on (SoundTouch %s, queue target %u ms + %u ms held by SoundTouch)\n",
                        soundtouch::SoundTouch::getVersionString(), target_ / 48, 50u);
        } else {
            std::printf("[vek-audio] smooth audio off (VEK_AUDIO_STRETCH=0): the old path, holes are zeros\n");
        }
        std::fflush(stdout);
    }
    return on_;
}

uint32_t AudioStretcher::queued() const {
    return uint32_t(std::min<uint64_t>(ring_.available() + stretcher_->numSamples() + stretcher_->numUnprocessedSamples(),
                                       0xFFFFFFFFu));
}

void AudioStretcher::noteQueue(uint32_t queue) {
    for (Figures* f : {&period_, &longRun_}) {
        f->queueMin = std::min(f->queueMin, queue);
        f->queueSum += queue;
        ++f->queueCount;
    }
}

// Frames from the stretcher's output into out, each scaled by gain(i) for
// the i-th of them.
template <typename Gain>
uint32_t AudioStretcher::receive(int16_t* out, uint32_t frames, Gain gain) {
    uint32_t done = 0;
    while (done < frames) {
        const uint32_t got = stretcher_->receiveSamples(receivedFrames_, std::min(frames - done, 1024u));
        if (got == 0) break;
        for (uint32_t f = 0; f < got; ++f) {
            const float g = gain(done + f);
            for (uint32_t c = 0; c < 2; ++c) {
                const float scaled = std::clamp(receivedFrames_[2 * f + c] * g * 32768.0f, -32768.0f, 32767.0f);
                out[size_t(done + f) * 2 + c] = int16_t(std::lround(scaled));
            }
        }
        done += got;
    }
    return done;
}

// From frame `from` of out on, the stretcher's output with the ring feeding
// it, until out is full or the ring is dry; the first frames after a
// restart fade in. Returns where it stopped.
uint32_t AudioStretcher::play(int16_t* out, uint32_t from, uint32_t n) {
    uint32_t given = from;
    while (given < n) {
        const uint32_t ready = stretcher_->numSamples();
        if (ready != 0) {
            const uint32_t want = std::min({n - given, ready, 1024u});
            const uint32_t fade = fadeInLeft_;
            const uint32_t got = receive(out + size_t(given) * 2, want, [&](uint32_t i) {
                return i < fade ? float(kFadeFrames - fade + i + 1) / float(kFadeFrames) : 1.0f;
            });
            fadeInLeft_ -= std::min(fadeInLeft_, got);
            given += got;
            if (got == 0) break;
            continue;
        }
        if (!feed()) break;
    }
    return given;
}

// Up to 64 frames from the ring into the stretcher, and the tempo adjusted;
// false when the ring is dry.
bool AudioStretcher::feed() {
    const uint32_t m = ring_.read(ringFrames_, 64);
    if (m == 0) return false;
    for (uint32_t i = 0; i < m * 2; ++i) putFrames_[i] = float(ringFrames_[i]) * (1.0f / 32768.0f);
    stretcher_->putSamples(putFrames_, m);
    adjustTempo();
    return true;
}

// The ring ran dry: what the stretcher still holds is played out at its
// slowest tempo, pushed through it with silence behind it, and fades out
// over its last 5 ms, so that the whole lead is heard, stretched to last
// longer, and the cut is no click. The fade ends a little before the held
// audio's end, where the stretcher meets the silence it was pushed with.
void AudioStretcher::startDrain() {
    stretcher_->setTempo(kDrainTempo);
    lastTempo_ = kDrainTempo;
    const double expected = double(stretcher_->numSamples()) +
                            double(stretcher_->numUnprocessedSamples()) / double(kDrainTempo) - kDrainMargin;
    std::memset(putFrames_, 0, sizeof putFrames_);
    for (int i = 0; i < 400 && double(stretcher_->numSamples()) < expected; ++i) stretcher_->putSamples(putFrames_, 64);
    drainLeft_ = uint32_t(std::clamp<double>(expected, 0.0, stretcher_->numSamples()));
    draining_ = true;
}

uint32_t AudioStretcher::drain(int16_t* out, uint32_t frames) {
    const uint32_t left = drainLeft_;
    const uint32_t got = receive(out, std::min(frames, left), [&](uint32_t i) {
        const uint32_t remaining = left - i;  // this frame and those after it
        return remaining < kFadeFrames ? float(remaining) / float(kFadeFrames) : 1.0f;
    });
    // A stretcher that gives less than it promised ends the drain there.
    drainLeft_ = got < std::min(frames, left) ? 0 : left - got;
    if (drainLeft_ == 0) {
        // The underrun. Whatever the stretcher still holds (the silence it
        // was pushed with) is dropped, so that the restart begins clean.
        stretcher_->clear();
        draining_ = false;
        primed_ = false;
        restarting_ = true;
        ++trouble_;
    }
    return got;
}

uint32_t AudioStretcher::fillDeviceBuffer(int16_t* out, uint32_t n) {
    if (!stretcher_) {
        std::memset(out, 0, size_t(n) * 4);
        accountAndReport(n, 0);
        return 0;
    }
    const uint64_t clock = clock_();
    if (clock == lastClock_) {
        requestedSinceChange_ += n;
    } else {
        lastClock_ = clock;
        requestedSinceChange_ = 0;
    }
    const uint32_t queue = queued();
    noteQueue(queue);
    excess_ = queue > n + kReserveFrames ? queue - (n + kReserveFrames) : 0;
    const uint32_t threshold = target_ + n + kReserveFrames;

    if (draining_) {
        const uint32_t given = drain(out, n);
        std::memset(out + size_t(given) * 2, 0, size_t(n - given) * 4);
        accountAndReport(n, given);
        return given;
    }
    uint32_t from = 0;  // where this buffer's sound begins
    if (!primed_ && restarting_) {
        // After an underrun the sound comes back as soon as the stretcher has
        // output, fading in at the end of the buffer so that the silence
        // before it is one stretch; the tempo, its history restarted, slows
        // until the queue is back at its target.
        trouble_ = std::max(trouble_, 5u);
        while (stretcher_->numSamples() == 0 && feed()) {
        }
        const uint32_t ready = stretcher_->numSamples();
        if (ready == 0) {
            std::memset(out, 0, size_t(n) * 4);
            accountAndReport(n, 0);
            return 0;
        }
        primed_ = true;
        restarting_ = false;
        fadeInLeft_ = kFadeFrames;
        from = n - std::min(n, ready);
        std::memset(out, 0, size_t(from) * 4);
    } else if (!primed_) {
        if (queue < threshold) {
            std::memset(out, 0, size_t(n) * 4);
            accountAndReport(n, 0);
            return 0;
        }
        ring_.read(nullptr, queue - threshold);
        excess_ = target_;
        primed_ = true;
        trouble_ = 5;
        fadeInLeft_ = kFadeFrames;
    } else if (queue > kOverflowFrames && queue > threshold) {
        // Cut back to the threshold. A long target puts the threshold itself
        // above the overflow mark; a queue between the two is short of its
        // target, not over it, and keeps every frame.
        ++trouble_;
        ring_.read(nullptr, queue - threshold);
        excess_ = target_;
    }

    uint32_t end = play(out, from, n);
    if (end < n) {
        startDrain();
        end += drain(out + size_t(end) * 2, n - end);
    }
    std::memset(out + size_t(end) * 2, 0, size_t(n - end) * 4);
    const uint32_t given = end - from;
    accountAndReport(n, given);
    return given;
}

// The ratio of the queue's excess to its scale. Below half a device buffer
// (targets under 11 ms) excess / scale turns every frame of jitter into so
// much tempo that one buffer overshoots the next and the tempo swings to
// its ends; there the ratio moves by the excess's distance from the scale
// over half a buffer instead, which is the same ratio at the scale.
float AudioStretcher::queueRatio(float excess, float scale) const {
    if (float(target_) >= kGainScaleFrames) return excess / scale;
    return std::max(0.0f, 1.0f + (excess - scale) / kGainScaleFrames);
}

void AudioStretcher::adjustTempo() {
    const float target = float(target_);
    float ratio;
    if (trouble_ >= 5) {
        locked_ = false;
        stableCount_ = 0;
        reference_ = target;
        ratio = queueRatio(float(excess_), target);
        historyCount_ = 1;
    } else {
        ratio = queueRatio(float(excess_), reference_);
        if (historyCount_ < 256) ++historyCount_;
    }
    history_[historyPosition_] = ratio;
    historyPosition_ = (historyPosition_ + 1) & 255;

    const uint32_t window = std::min(historyCount_, kTempoWindow);
    float sum = 0.0f;
    for (uint32_t i = 1; i <= window; ++i) sum += history_[(historyPosition_ - i) & 255];
    float average = sum / float(window);
    if (average == 0.0f) average = 1.0f;
    if (average < 2.0f) average = std::sqrt(average);
    float tempo = std::clamp(average, 0.5f, 2.0f);

    const bool stalled = requestedSinceChange_ >= kStallFrames;
    if (!locked_) {
        const float goal = tempo < 1.0f ? target / std::sqrt(tempo) : target;
        reference_ += (goal / tempo - reference_) / 100.0f;
        if (tempo >= 0.9f && tempo <= 1.1f && reference_ >= goal * 0.9f && reference_ <= goal * 1.1f) reference_ = goal;
        if (tempo > kStableHigh || tempo < kStableLow) {
            stableCount_ = 0;
        } else {
            ++stableCount_;
        }
        if (stableCount_ >= kStableToLock) {
            locked_ = true;
            reference_ = target;
            tempo = 1.0f;
        } else if (stalled) {
            tempo = 1.0f;
        }
    } else if (tempo >= kLockedLow && tempo <= kLockedHigh) {
        tempo = 1.0f;
    } else {
        locked_ = false;
        stableCount_ = 0;
        if (stalled) tempo = 1.0f;
    }
    stretcher_->setTempo(tempo);
    lastTempo_ = tempo;
    for (Figures* f : {&period_, &longRun_}) {
        f->tempoMin = std::min(f->tempoMin, tempo);
        f->tempoMax = std::max(f->tempoMax, tempo);
        f->tempoSum += tempo;
        ++f->tempoCount;
    }
    if (trouble_ > 4) trouble_ = 0;
}

void AudioStretcher::accountPlainPath(uint32_t requested, uint32_t given) {
    noteQueue(uint32_t(std::min<uint64_t>(ring_.available() + given, 0xFFFFFFFFu)));
    accountAndReport(requested, given);
}

void AudioStretcher::accountAndReport(uint32_t requested, uint32_t given) {
    if (!periodStarted_) {
        periodStarted_ = true;
        periodStartClock_ = clock_();
    }
    for (Figures* f : {&period_, &longRun_}) {
        f->given += given;
        f->missing += requested - given;
    }
    const uint64_t total = period_.given + period_.missing;
    if (total < kReportFrames) return;
    char tempo[64];
    if (!on_) {
        std::snprintf(tempo, sizeof tempo, "off");
    } else if (period_.tempoCount == 0) {
        std::snprintf(tempo, sizeof tempo, "-");
    } else {
        std::snprintf(tempo, sizeof tempo, "%.3f/%.3f/%.3f", double(period_.tempoMin),
                      period_.tempoSum / double(period_.tempoCount), double(period_.tempoMax));
    }
    const double queueMin = period_.queueCount != 0 ? double(period_.queueMin) * 1000.0 / 48000.0 : 0.0;
    const double queueAverage =
        period_.queueCount != 0 ? period_.queueSum / double(period_.queueCount) * 1000.0 / 48000.0 : 0.0;
    const uint64_t now = clock_();
    std::printf(
        "[vek-audio] 5 s: given %llu, missing %llu | tempo min/avg/max %s | queue min/avg %.0f/%.0f ms | spu2 made "
        "%.1f%% of real time\n",
        static_cast<unsigned long long>(period_.given), static_cast<unsigned long long>(period_.missing), tempo,
        queueMin, queueAverage, 100.0 * double(now - periodStartClock_) / double(total));
    std::fflush(stdout);
    period_ = Figures{};
    periodStartClock_ = now;
}

AudioStretchStatistics AudioStretcher::statistics() const {
    AudioStretchStatistics s;
    s.given = longRun_.given;
    s.missing = longRun_.missing;
    if (longRun_.tempoCount != 0) {
        s.tempoMin = longRun_.tempoMin;
        s.tempoMax = longRun_.tempoMax;
        s.tempoAverage = longRun_.tempoSum / double(longRun_.tempoCount);
    }
    if (longRun_.queueCount != 0) s.queueAverageMs = longRun_.queueSum / double(longRun_.queueCount) * 1000.0 / 48000.0;
    return s;
}

void AudioStretcher::resetStatistics() { longRun_ = Figures{}; }

namespace AudioStretch {
namespace {
AudioStretcher& processStretcher() {
    static AudioStretcher stretcher(AudioOutputRing::process(), &SoundClock::frames);
    return stretcher;
}
}  // namespace

bool setup() { return processStretcher().setup(); }
uint32_t fillDeviceBuffer(void* buffer, uint32_t frames) {
    return processStretcher().fillDeviceBuffer(static_cast<int16_t*>(buffer), frames);
}
void accountPlainPath(uint32_t framesAsked, uint32_t framesDelivered) {
    processStretcher().accountPlainPath(framesAsked, framesDelivered);
}
void accountAndReport(uint32_t framesAsked, uint32_t framesDelivered) {
    processStretcher().accountAndReport(framesAsked, framesDelivered);
}
AudioStretchStatistics getStatistics() { return processStretcher().statistics(); }
void resetStatistics() { processStretcher().resetStatistics(); }

}  // namespace AudioStretch
