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
constexpr uint32_t kDrainOverrun = 1440;       // silence pushed past the held audio, so that all of it comes out
constexpr uint32_t kTempoWindow = 50;
constexpr uint32_t kStableToLock = 50;
constexpr float kStableHigh = 1.04f, kStableLow = 0.9615385f;
constexpr float kLockedLow = 0.8333333f, kLockedHigh = 1.2f;
constexpr uint32_t kLatestSplice = 2048;        // how far a restart's hand-over looks for its splice

int16_t toSample(float v) { return int16_t(std::lround(std::clamp(v * 32768.0f, -32768.0f, 32767.0f))); }

// The gain of frame i of a fade-in that has `left` of its frames still to play.
float fadeInGain(uint32_t left, uint32_t i) {
    constexpr uint32_t kFade = AudioStretcher::kFadeFrames;
    return i < left ? float(kFade - left + i + 1) / float(kFade) : 1.0f;
}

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
    const uint64_t draining = draining_ ? drainLeft_ : 0;
    return uint32_t(std::min<uint64_t>(
        ring_.available() + stretcher_->numSamples() + stretcher_->numUnprocessedSamples() + draining, 0xFFFFFFFFu));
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
            for (uint32_t c = 0; c < 2; ++c) out[size_t(done + f) * 2 + c] = toSample(receivedFrames_[2 * f + c] * g);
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
            const uint32_t got =
                receive(out + size_t(given) * 2, want, [fade](uint32_t i) { return fadeInGain(fade, i); });
            fadeInLeft_ -= std::min(fadeInLeft_, got);
            given += got;
            if (got == 0) break;
            continue;
        }
        if (!feed()) break;
    }
    return given;
}

// Frames into the stretcher, the last 5 ms of them remembered for a drain.
void AudioStretcher::put(const float* frames, uint32_t m) {
    stretcher_->putSamples(frames, m);
    for (uint32_t i = 0; i < m; ++i) {
        tail_[2 * tailPosition_] = frames[2 * i];
        tail_[2 * tailPosition_ + 1] = frames[2 * i + 1];
        tailPosition_ = (tailPosition_ + 1) % kFadeFrames;
    }
    tailCount_ = std::min(tailCount_ + m, kFadeFrames);
}

// Up to 64 frames from the ring into the stretcher, and the tempo adjusted;
// false when the ring is dry.
bool AudioStretcher::feed() {
    const uint32_t m = ring_.read(ringFrames_, 64);
    if (m == 0) return false;
    for (uint32_t i = 0; i < m * 2; ++i) putFrames_[i] = float(ringFrames_[i]) * (1.0f / 32768.0f);
    put(putFrames_, m);
    adjustTempo();
    return true;
}

// The ring ran dry: what the stretcher still holds is played out at its
// slowest tempo, so that the whole lead is heard, stretched to last longer.
// It is pushed through with silence and taken out at once, the silence
// after it dropped, and its last 5 ms fade out, so that the cut is no
// click wherever the held audio ends.
void AudioStretcher::startDrain() {
    stretcher_->setTempo(kDrainTempo);
    lastTempo_ = kDrainTempo;
    // The ring ran dry mid-wave. The held audio goes on with its last 5 ms
    // mirrored (the same frame again, then the ones before it), fading
    // out, so that the stretcher meets no cut, only a wave that dies away.
    const uint32_t mirrored = std::min(tailCount_, kFadeFrames);
    for (uint32_t done = 0; done < mirrored;) {
        const uint32_t m = std::min(64u, mirrored - done);
        for (uint32_t i = 0; i < m; ++i) {
            const uint32_t back = done + i;  // frames back from the last one put
            const float g = float(mirrored - back - 1) / float(mirrored);
            const uint32_t at = (tailPosition_ + kFadeFrames - 1 - back) % kFadeFrames;
            for (uint32_t c = 0; c < 2; ++c) putFrames_[2 * i + c] = tail_[2 * at + c] * g;
        }
        stretcher_->putSamples(putFrames_, m);
        done += m;
    }
    std::memset(putFrames_, 0, sizeof putFrames_);
    uint32_t pushed = 0;
    for (int i = 0; i < 400 && pushed < stretcher_->numUnprocessedSamples() + kDrainOverrun; ++i) {
        stretcher_->putSamples(putFrames_, 64);
        pushed += 64;
    }
    // The held audio ends at its last frame that is not silence. Meeting
    // the silence, the stretcher may leave short gaps in it; the wave
    // dies away smoothly into each, so they stay.
    uint32_t taken = 0, end = 0;
    while (taken < kKeptFrames) {
        const uint32_t got =
            stretcher_->receiveSamples(keptFrames_ + size_t(taken) * 2, std::min(kKeptFrames - taken, 1024u));
        if (got == 0) break;
        for (uint32_t i = taken * 2; i < (taken + got) * 2; ++i) {
            if (std::fabs(keptFrames_[i]) >= 0.5f / 32768.0f) end = i / 2 + 1;
        }
        taken += got;
    }
    stretcher_->clear();
    tailCount_ = 0;
    drainLeft_ = end;
    drainAt_ = 0;
    draining_ = true;
}

uint32_t AudioStretcher::drain(int16_t* out, uint32_t frames) {
    const uint32_t got = std::min(frames, drainLeft_);
    const float* from = keptFrames_ + size_t(drainAt_) * 2;
    for (uint32_t i = 0; i < got; ++i) {
        const uint32_t remaining = drainLeft_ - i;  // this frame and those after it
        const float g = remaining < kFadeFrames ? float(remaining - 1) / float(kFadeFrames) : 1.0f;
        for (uint32_t c = 0; c < 2; ++c) out[size_t(i) * 2 + c] = toSample(from[2 * i + c] * g);
    }
    drainAt_ += got;
    drainLeft_ -= got;
    if (drainLeft_ == 0) {
        // The underrun. The restart primes the stretcher at tempo 1, where
        // its output is its input frame for frame, only later.
        stretcher_->setTempo(1.0);
        lastTempo_ = 1.0f;
        draining_ = false;
        primed_ = false;
        restarting_ = true;
        direct_ = false;
        refilling_ = false;
        directPut_ = 0;
        directPlayed_ = 0;
        ++trouble_;
    }
    return got;
}

// The frames the ring has, put into the stretcher and kept for the direct
// sound: enough for this buffer and a crossfade after it, and on until the
// stretcher has output.
void AudioStretcher::topUpDirect(uint32_t n) {
    while (directPut_ < kKeptFrames &&
           (stretcher_->numSamples() == 0 || directPut_ - directPlayed_ < n + kFadeFrames)) {
        const uint32_t m = ring_.read(ringFrames_, std::min(64u, kKeptFrames - directPut_));
        if (m == 0) break;
        float* kept = keptFrames_ + size_t(directPut_) * 2;
        for (uint32_t i = 0; i < m * 2; ++i) kept[i] = float(ringFrames_[i]) * (1.0f / 32768.0f);
        put(kept, m);
        directPut_ += m;
    }
}

// The next kept frames into out as they are, the first after a restart
// fading in and, when fadeOut, the last 5 ms fading out.
uint32_t AudioStretcher::playDirect(int16_t* out, uint32_t frames, bool fadeOut) {
    const float* from = keptFrames_ + size_t(directPlayed_) * 2;
    for (uint32_t i = 0; i < frames; ++i) {
        float g = fadeInGain(fadeInLeft_, i);
        if (fadeOut && frames - i < kFadeFrames) g = std::min(g, float(frames - i - 1) / float(kFadeFrames));
        for (uint32_t c = 0; c < 2; ++c) out[size_t(i) * 2 + c] = toSample(from[2 * i + c] * g);
    }
    fadeInLeft_ -= std::min(fadeInLeft_, frames);
    directPlayed_ += frames;
    return frames;
}

// The direct sound from frame `from` of out on. Short of frames, as a
// producer that comes in bursts leaves it, it goes back to a like place in
// what it has played and plays on from there, crossing over in 5 ms: the
// sound slows for a moment rather than breaking. With too little to do
// that it fades out, and the next frames fade in. Returns where it stopped.
uint32_t AudioStretcher::fillDirect(int16_t* out, uint32_t from, uint32_t n) {
    uint32_t at = from;
    while (at < n) {
        const uint32_t waiting = directPut_ - directPlayed_;
        if (waiting >= n - at) return at + playDirect(out + size_t(at) * 2, n - at, false);
        if (waiting < 2 * kFadeFrames || directPlayed_ < kFadeFrames) {
            at += playDirect(out + size_t(at) * 2, waiting, true);
            fadeInLeft_ = kFadeFrames;
            return at;
        }
        at += playDirect(out + size_t(at) * 2, waiting - kFadeFrames, false);
        const uint32_t latest = directPlayed_ - kFadeFrames;
        const uint32_t back = spliceFrom(latest - std::min(latest, kLatestSplice / 2), latest, kFadeFrames);
        const float* next = keptFrames_ + size_t(directPlayed_) * 2;
        const float* again = keptFrames_ + size_t(back) * 2;
        for (uint32_t i = 0; i < kFadeFrames; ++i) {
            const float w = float(i + 1) / float(kFadeFrames + 1);
            const float g = fadeInGain(fadeInLeft_, i);
            for (uint32_t c = 0; c < 2; ++c) {
                out[size_t(at + i) * 2 + c] = toSample((next[2 * i + c] * (1.0f - w) + again[2 * i + c] * w) * g);
            }
        }
        fadeInLeft_ -= std::min(fadeInLeft_, kFadeFrames);
        at += kFadeFrames;  // waiting < n - at left room for it
        directPlayed_ = back + kFadeFrames;
    }
    return at;
}

// Where in the kept frames, from `earliest` to `latest`, the sound best
// goes on from the direct sound's next frames: the start of the `length`
// frames most like them, so that the crossfade joins two waves in step. A
// later start repeats less.
uint32_t AudioStretcher::spliceFrom(uint32_t earliest, uint32_t latest, uint32_t length) const {
    if (length == 0) return latest;
    const float* next = keptFrames_ + size_t(directPlayed_) * 2;
    uint32_t best = latest;
    float bestScore = -2.0f;
    for (uint32_t q = latest + 1; q-- > earliest;) {
        const float* candidate = keptFrames_ + size_t(q) * 2;
        float product = 0.0f, energy = 0.0f, nextEnergy = 0.0f;
        for (uint32_t i = 0; i < length * 2; ++i) {
            product += next[i] * candidate[i];
            energy += candidate[i] * candidate[i];
            nextEnergy += next[i] * next[i];
        }
        const float score = product / std::sqrt(energy * nextEnergy + 1e-12f);
        if (score > bestScore + 1e-4f) {
            bestScore = score;
            best = q;
        }
    }
    return best;
}

// The crossover from the direct sound to the stretcher's output, at the
// start of out. At tempo 1 the stretcher's output is the kept frames over
// again, only later than the direct sound: the stretcher gives a frame only
// once some 50 ms after it are in. So it goes on from a frame the direct
// sound has already played, late enough in the kept frames to leave this
// buffer's frames ready after it, and its first 5 ms crossfade with the
// direct sound's next. What is played twice is the queue the stretcher
// needs in hand; without it, the restart would wait as long in silence.
// Returns the frames written.
uint32_t AudioStretcher::handOver(int16_t* out, uint32_t n) {
    const uint32_t ready = stretcher_->numSamples();
    const uint32_t length = std::min(kFadeFrames, directPut_ - directPlayed_);
    const uint32_t keep = n + kFadeFrames;
    const uint32_t latest = std::min({ready > keep ? ready - keep : 0u, directPlayed_, kLatestSplice});
    uint32_t drop = spliceFrom(0, latest, length);
    while (drop != 0) {
        const uint32_t got = stretcher_->receiveSamples(receivedFrames_, std::min(drop, 1024u));
        if (got == 0) break;
        drop -= got;
    }
    const uint32_t got = stretcher_->receiveSamples(receivedFrames_, length);
    const float* direct = keptFrames_ + size_t(directPlayed_) * 2;
    for (uint32_t i = 0; i < got; ++i) {
        const float w = float(i + 1) / float(got + 1);
        for (uint32_t c = 0; c < 2; ++c) {
            out[size_t(i) * 2 + c] = toSample(direct[2 * i + c] * (1.0f - w) + receivedFrames_[2 * i + c] * w);
        }
    }
    primed_ = true;
    restarting_ = false;
    direct_ = false;
    refilling_ = true;
    fadeInLeft_ = 0;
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
    uint32_t silent = 0;  // the zeros this buffer begins with
    uint32_t from = 0;    // where the stretcher's output goes on
    if (!primed_ && restarting_) {
        // After an underrun the sound comes back with the first frames the
        // ring has, fading in at the end of the buffer so that the silence
        // before it is one stretch. The stretcher needs some 50 ms of input
        // before it gives output; until then the frames are played as they
        // are while it primes on them, and then the sound crosses over to
        // its output. The tempo, its history restarted, slows until the
        // queue is back at its target.
        trouble_ = std::max(trouble_, 5u);
        topUpDirect(n);
        const uint32_t ready = stretcher_->numSamples();
        const uint32_t waiting = directPut_ - directPlayed_;
        if (!direct_ && ready != 0) {
            // Enough came at once for the stretcher: its output is the restart.
            primed_ = true;
            restarting_ = false;
            fadeInLeft_ = kFadeFrames;
            silent = from = n - std::min(n, ready);
            std::memset(out, 0, size_t(from) * 4);
        } else if (ready != 0 && (ready >= n || waiting < n)) {
            from = handOver(out, n);
        } else {
            if (!direct_ && waiting != 0) {
                direct_ = true;
                fadeInLeft_ = kFadeFrames;
                from = n - std::min(n, waiting);
            }
            std::memset(out, 0, size_t(from) * 4);
            const uint32_t end = fillDirect(out, from, n);
            std::memset(out + size_t(end) * 2, 0, size_t(n - end) * 4);
            accountAndReport(n, end - from);
            return end - from;
        }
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
    const uint32_t given = end - silent;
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
    // No excess at all is a queue short of its reserve. In steady running
    // that is taken as no news, at tempo 1; after a restart's crossover it
    // is the queue the restart could not bring, rebuilt at the slowest tempo.
    if (refilling_ && excess_ != 0) refilling_ = false;
    if (average == 0.0f && !refilling_) average = 1.0f;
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
