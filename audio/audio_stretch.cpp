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

constexpr double kRate = 48000.0;
constexpr uint32_t kReserveFrames = 2400;       // 50 ms held beside the device's buffer
constexpr uint32_t kOverflowFrames = 12000;     // 250 ms
constexpr uint32_t kOverflowMargin = 4800;      // and 100 ms above the priming threshold
constexpr uint32_t kStallFrames = 2400;         // no SoundClock movement for 50 ms of requests
constexpr uint64_t kReportFrames = 240'000;     // 5 s of device time
constexpr uint32_t kDrainOverrun = 1440;       // silence pushed past the held audio, so that all of it comes out

// The queue's sawtooth is measured over blocks of half a second of
// requests. Its depth and span follow a block that shows more at once
// halfway, and one that shows less slowly, so that the level rises at once
// for a rougher producer and sinks only when it has been smooth for a while.
constexpr uint64_t kBlockFrames = 24'000;
constexpr uint32_t kWalkSamples = 3;  // device buffers of a refill that tell its phase
// Once started, SoundTouch counts among the frames it holds some it has
// played already: its seek settles in the middle of its 20 ms window.
constexpr double kSeekSettle = 480.0;
constexpr double kLevelRise = 0.5, kLevelFall = 0.1;

// The steering loop, critically damped at 0.5 rad/s: an error of the
// queue's mean of 100 frames moves the speed by 0.2%, and its integral
// learns the clocks' ratio in some seconds. The error is smoothed over a
// quarter of a second first, so that the producer's bursts do not reach
// the speed.
constexpr double kLoopOmega = 0.5;
constexpr double kGain = 2.0 * kLoopOmega / kRate;                // speed per frame of error
constexpr double kIntegral = kLoopOmega * kLoopOmega / kRate;     // ratio per frame of error and second
constexpr double kIntegralClamp = 1920.0;                          // the error the integral takes at most
constexpr double kErrorSeconds = 0.25;
// How a start's offset from the goal eases away: over 5 s at the first
// start, over half a second after a stall or a cut, never faster than the
// speed moving by 0.8%.
constexpr double kFirstOffsetSeconds = 5.0, kOffsetSeconds = 0.5;
constexpr double kOffsetSpeed = 0.008 * kRate;
// Beyond a small error (10 ms above, or the target below, when that is less)
// the time-stretch corrects it, its tempo moving by 0.1 for every 1,000
// frames further; the correction ends when the error is back to half that.
constexpr double kSmallError = 480.0;
constexpr double kCatchUpGain = 1.0e-4;
constexpr double kMinRatio = 0.5, kMaxRatio = 2.0;

int16_t toSample(float v) { return int16_t(std::lround(std::clamp(v * 32768.0f, -32768.0f, 32767.0f))); }

// The four-point cubic through a, b, c and d, at t of the way from b to c
// (b itself at 0).
float cubic(float a, float b, float c, float d, float t) {
    const float c1 = 0.5f * (c - a);
    const float c2 = a - 2.5f * b + 2.0f * c - 0.5f * d;
    const float c3 = 0.5f * (d - a) + 1.5f * (b - c);
    return ((c3 * t + c2) * t + c1) * t + b;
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

void configureStretcherSoundTouch(soundtouch::SoundTouch& st) {
    st.setSampleRate(48000);
    st.setChannels(2);
    st.setSetting(SETTING_USE_QUICKSEEK, 0);
    st.setSetting(SETTING_USE_AA_FILTER, 0);
    st.setSetting(SETTING_SEQUENCE_MS, 30);
    st.setSetting(SETTING_SEEKWINDOW_MS, 20);
    st.setSetting(SETTING_OVERLAP_MS, 10);
}

bool AudioStretcher::setup(bool on, uint32_t targetFrames, bool quiet) {
    on_ = on;
    quiet_ = quiet;
    target_ = targetFrames;
    if (on_ && !stretcher_) {
        stretcher_ = std::make_unique<soundtouch::SoundTouch>();
        soundtouch::SoundTouch& st = *stretcher_;
        configureStretcherSoundTouch(st);
        // One run at each tempo now, so that the device thread never meets a
        // first-time cost.
        const std::vector<float> silence(8192 * 2, 0.0f);
        for (const float tempo : {2.0f, 0.5f, 1.0f}) {
            st.setTempo(tempo);
            st.putSamples(silence.data(), 8192);
            while (st.receiveSamples(staged_, 1024) != 0) {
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
    return uint32_t(std::min<uint64_t>(ring_.available() + stretcher_->numSamples() +
                                           stretcher_->numUnprocessedSamples() + (stagedCount_ - stagedAt_) + draining,
                                       0xFFFFFFFFu));
}

// The queue at which the device starts to hear the stream: the target, the
// device's buffer and the stretcher's reserve, and the sawtooth's span, so
// that its low point after the start is at the target whatever the phase of
// the producer's bursts. Before the span has been measured, the spread of
// the producer's frames between two device buffers stands for it, and
// before even that, one device buffer.
uint32_t AudioStretcher::threshold(uint32_t n) const {
    double allowance = span_;
    if (!levelKnown_) allowance = largestStep_ >= smallestStep_ ? double(largestStep_ - smallestStep_) : double(n);
    return target_ + n + kReserveFrames + uint32_t(std::min(allowance, double(kOverflowMargin)));
}

void AudioStretcher::noteQueue(uint32_t queue) {
    for (Figures* f : {&period_, &longRun_}) {
        f->queueMin = std::min(f->queueMin, queue);
        f->queueSum += queue;
        ++f->queueCount;
    }
}

// The excess at one device buffer into the block. A whole block gives the
// sawtooth's depth and span and answers true with its mean, unless a stall
// or a correction spoilt it. Its measure counts only once the producer has
// been seen going on after it: a stall shows only after 50 ms without
// frames, and the buffers before that would deepen the sawtooth.
bool AudioStretcher::noteLevel(double excess, uint32_t n, bool produced, double& mean) {
    if (pendingBlock_ && produced) {
        pendingBlock_ = false;
        if (levelKnown_) {
            depth_ += (pendingDepth_ - depth_) * (pendingDepth_ > depth_ ? kLevelRise : kLevelFall);
            span_ += (pendingSpan_ - span_) * (pendingSpan_ > span_ ? kLevelRise : kLevelFall);
        } else {
            depth_ = pendingDepth_;
            span_ = pendingSpan_;
            levelKnown_ = true;
        }
    }
    if (blockCount_ == 0) {
        blockMin_ = blockMax_ = excess;
        blockSum_ = 0.0;
    }
    blockSum_ += excess;
    blockMin_ = std::min(blockMin_, excess);
    blockMax_ = std::max(blockMax_, excess);
    ++blockCount_;
    blockRequested_ += n;
    if (blockRequested_ < kBlockFrames) return false;
    const bool whole = !blockSpoilt_;
    if (whole) {
        mean = blockSum_ / double(blockCount_);
        pendingDepth_ = mean - blockMin_;
        pendingSpan_ = blockMax_ - blockMin_;
        pendingBlock_ = true;
    }
    blockCount_ = 0;
    blockRequested_ = 0;
    blockSpoilt_ = false;
    return whole;
}

// A stall or an underrun: the block under way, and one not yet counted,
// tell nothing of the producer's sawtooth.
void AudioStretcher::forgetBlock() {
    blockSpoilt_ = true;
    pendingBlock_ = false;
}

// A new start of the queue: the error and the block begin again, and the
// first block only watches (see steer); the clocks' ratio and the
// sawtooth's measure stay.
void AudioStretcher::restartSteering(bool first) {
    error_ = 0.0;
    offset_ = 0.0;
    offsetSeconds_ = first ? kFirstOffsetSeconds : kOffsetSeconds;
    settling_ = true;
    catchingUp_ = false;
    blockCount_ = 0;
    blockRequested_ = 0;
    blockSpoilt_ = false;
}

// Once a device buffer: the playback speed from the queue. The resampler
// takes the speed within its range and the stretcher's tempo stays 1; only
// a large error of the queue, or clocks further apart than the resampler
// goes, give the tempo the rest. While the producer has stopped, the speed
// is the clocks' ratio and nothing is learnt.
//
// A start leaves the queue's mean where the producer's phase put it. The
// first block after it watches at the clocks' ratio and measures that; the
// goal then starts from there and eases to its place, at the very first
// start over some seconds, so that the music's first notes keep their
// time, and after a stall or a cut within a second or two, the resampler
// moving by less than 1%. A mean far below the goal is corrected at once.
void AudioStretcher::steer(uint32_t queue, uint32_t n, bool stalled, bool produced) {
    const double seconds = double(n) / kRate;
    const double excess = double(queue) - double(n) - double(kReserveFrames);
    const double low = std::min(double(target_), kSmallError);
    double eased = 0.0;  // how far the goal came down in this buffer
    if (!stalled) {
        double mean = 0.0;
        const bool measured = noteLevel(excess, n, produced, mean);
        const double ease = std::min(std::fabs(offset_) * seconds / offsetSeconds_, kOffsetSpeed * seconds);
        eased = std::copysign(ease, offset_);
        offset_ -= eased;
        const double goal = double(target_) + depth_ + offset_;
        error_ += (excess - goal - error_) * std::min(1.0, seconds / kErrorSeconds);
        if (measured && settling_) {
            settling_ = false;
            const double off = std::max(mean - goal, -double(target_) / 2.0);
            offset_ += off;
            error_ -= off;
        }
    }
    const bool watching = settling_ && error_ >= -low;
    if (watching) {
        catchingUp_ = false;
    } else if (!catchingUp_) {
        catchingUp_ = error_ < -low || error_ > kSmallError;
    } else if (error_ > -low / 2.0 && error_ < kSmallError / 2.0) {
        catchingUp_ = false;
    }
    if (catchingUp_) blockSpoilt_ = true;

    double speed = ratio_;
    if (!stalled && !watching) {
        const double integral = std::clamp(error_, -kIntegralClamp, kIntegralClamp);
        ratio_ = std::clamp(ratio_ + kIntegral * integral * seconds, kMinRatio, kMaxRatio);
        const double small = std::clamp(error_, -low, kSmallError);
        // The goal's easing is taken at once, so that it is no error to learn.
        speed = ratio_ + kGain * small + kCatchUpGain * (error_ - small) + eased / double(n);
    }
    rate_ = std::clamp(speed, 1.0 - kMaxResample, 1.0 + kMaxResample);
    float tempo = 1.0f;
    if ((catchingUp_ && !stalled) || std::fabs(ratio_ - 1.0) > kMaxResample) {
        tempo = std::clamp(float(speed / rate_), 0.5f, 2.0f);
    }
    if (tempo != tempo_) {
        stretcher_->setTempo(tempo);
        tempo_ = tempo;
    }
    lastTempo_ = float(rate_) * tempo;
    for (Figures* f : {&period_, &longRun_}) {
        f->tempoMin = std::min(f->tempoMin, lastTempo_);
        f->tempoMax = std::max(f->tempoMax, lastTempo_);
        f->tempoSum += lastTempo_;
        ++f->tempoCount;
    }
}

// n frames into out through the resampler, the first after a start fading
// in; fewer when the ring runs dry. The output lies between the second and
// the third frame of the history, so that at a rate of exactly 1 it is the
// stretcher's output frame for frame.
uint32_t AudioStretcher::play(int16_t* out, uint32_t n) {
    for (uint32_t given = 0; given < n; ++given) {
        while (phase_ >= 1.0) {
            if (stagedAt_ == stagedCount_ && !stage()) return given;
            std::memmove(history_, history_ + 2, 6 * sizeof(float));
            history_[6] = staged_[2 * stagedAt_];
            history_[7] = staged_[2 * stagedAt_ + 1];
            ++stagedAt_;
            phase_ -= 1.0;
        }
        float gain = 1.0f;
        if (fadeInLeft_ != 0) {
            gain = float(kFadeFrames - fadeInLeft_ + 1) / float(kFadeFrames);
            --fadeInLeft_;
        }
        const float t = float(phase_);
        for (uint32_t c = 0; c < 2; ++c) {
            out[size_t(given) * 2 + c] =
                toSample(cubic(history_[c], history_[2 + c], history_[4 + c], history_[6 + c], t) * gain);
        }
        phase_ += rate_;
    }
    return n;
}

// The stretcher's next output staged for the resampler, fed from the ring
// as it needs; false when the ring is dry first.
bool AudioStretcher::stage() {
    for (;;) {
        const uint32_t got = stretcher_->receiveSamples(staged_, 1024);
        if (got != 0) {
            stagedAt_ = 0;
            stagedCount_ = got;
            return true;
        }
        if (!feed()) return false;
    }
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

// Up to 64 frames from the ring into the stretcher; false when the ring is dry.
bool AudioStretcher::feed() {
    const uint32_t m = ring_.read(ringFrames_, 64);
    if (m == 0) return false;
    for (uint32_t i = 0; i < m * 2; ++i) putFrames_[i] = float(ringFrames_[i]) * (1.0f / 32768.0f);
    put(putFrames_, m);
    return true;
}

// The ring ran dry: what the resampler and the stretcher still hold is
// played out. The stretcher's part is pushed through with silence at tempo
// 1, where its output is its input as it was, and taken out at once, the
// silence after it dropped; its last 5 ms fade out, so that the cut is no
// click wherever the held audio ends. (At a slower tempo the stretcher,
// meeting the silence, cuts the held audio short and brings a piece of it
// back after a gap: two silences for one.)
void AudioStretcher::startDrain() {
    uint32_t taken = 0;
    // The resampler's history past the frame it last played, then what is staged.
    for (uint32_t c = 0; c < 4; ++c) keptFrames_[c] = history_[4 + c];
    taken = 2;
    for (; stagedAt_ < stagedCount_ && taken < kKeptFrames; ++stagedAt_, ++taken) {
        keptFrames_[2 * taken] = staged_[2 * stagedAt_];
        keptFrames_[2 * taken + 1] = staged_[2 * stagedAt_ + 1];
    }
    stretcher_->setTempo(1.0);
    tempo_ = 1.0f;
    lastTempo_ = 1.0f;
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
    // The held audio ends at its last frame that is not silence.
    uint32_t end = 0;
    for (uint32_t i = 0; i < taken * 2; ++i) {
        if (std::fabs(keptFrames_[i]) >= 0.5f / 32768.0f) end = i / 2 + 1;
    }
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
    stagedAt_ = stagedCount_ = 0;
    std::memset(history_, 0, sizeof history_);
    phase_ = 1.0;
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
        // The underrun: the queue primes again, as at the start.
        draining_ = false;
        primed_ = false;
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
    if (n == 0) return 0;
    const uint64_t clock = clock_();
    const uint64_t step = clock - lastClock_;  // the producer's frames since the last buffer
    if (!levelKnown_) {
        // The producer's frames between two device buffers, from the first
        // frames on, until the sawtooth has been measured.
        if (clockSeen_) {
            largestStep_ = std::max(largestStep_, step);
            smallestStep_ = std::min(smallestStep_, step);
        }
        clockSeen_ = clockSeen_ || clock != 0;
    }
    if (clock == lastClock_) {
        requestedSinceChange_ += n;
    } else {
        lastClock_ = clock;
        requestedSinceChange_ = 0;
    }
    const bool stalled = requestedSinceChange_ >= kStallFrames;
    if (stalled) forgetBlock();
    if (!primed_ && !draining_) {
        // Waiting for the queue: its walk as if the device went on at the
        // clocks' ratio, since the producer last went on after a stall.
        if (stalled) {
            walk_ = walkSum_ = 0.0;
            walkCount_ = 0;
        } else {
            walk_ += double(step) - double(n) * ratio_;
            walkSum_ += walk_;
            ++walkCount_;
        }
    }
    const uint32_t queue = queued();
    noteQueue(queue);

    if (draining_) {
        const uint32_t given = drain(out, n);
        std::memset(out + size_t(given) * 2, 0, size_t(n - given) * 4);
        accountAndReport(n, given);
        return given;
    }
    const uint32_t start = threshold(n);
    uint32_t lead = 0;  // the silence this buffer begins with
    if (!primed_) {
        // Silence until the queue has reached the threshold; then the
        // frames beyond it are dropped and the sound fades in.
        //
        // After an underrun the sawtooth is known: the threshold is where
        // the walk of the queue while it refilled puts its coming mean at
        // the goal, so that the latency is at once what it was (never more
        // than the threshold that holds for any phase). And the sound comes
        // back within the buffer that brings the queue to a buffer short of
        // it, so that the silence before it is one stretch and the queue
        // starts as at the threshold.
        uint32_t at = start;
        if (everPrimed_ && walkCount_ >= kWalkSamples) {
            const double ahead = walkSum_ / double(walkCount_) - walk_;  // the coming mean less this sample
            const double goal = double(n + kReserveFrames + target_) + depth_ - ahead - kSeekSettle;
            at = uint32_t(std::clamp(goal, double(n + kReserveFrames + target_ / 2), double(start)));
        }
        if (queue < at && (!everPrimed_ || at - queue >= n)) {
            std::memset(out, 0, size_t(n) * 4);
            accountAndReport(n, 0);
            return 0;
        }
        if (queue >= at) ring_.read(nullptr, queue - at);
        lead = queue < at ? at - queue : 0;
        primed_ = true;
        fadeInLeft_ = kFadeFrames;
        if (!levelKnown_) depth_ = double(start - target_ - n - kReserveFrames) / 2.0;
        restartSteering(!everPrimed_);
        everPrimed_ = true;
    } else if (queue > std::max(kOverflowFrames, start + kOverflowMargin)) {
        // Cut back to the threshold. The mark lies 100 ms above the
        // threshold too, which a long target puts above 250 ms.
        ++trouble_;
        ring_.read(nullptr, queue - start);
        restartSteering(false);
    }
    steer(queued() + lead, n, stalled, requestedSinceChange_ == 0);

    std::memset(out, 0, size_t(lead) * 4);
    uint32_t end = lead + play(out + size_t(lead) * 2, n - lead);
    if (end < n) {
        forgetBlock();
        startDrain();
        end += drain(out + size_t(end) * 2, n - end);
    }
    std::memset(out + size_t(end) * 2, 0, size_t(n - end) * 4);
    accountAndReport(n, end - lead);
    return end - lead;
}

void AudioStretcher::accountPlainPath(uint32_t requested, uint32_t given) {
    noteQueue(uint32_t(std::min<uint64_t>(ring_.available() + given, 0xFFFFFFFFu)));
    accountAndReport(requested, given);
}

// The 5-second report of the period that ends now.
void AudioStretcher::report(uint64_t total, uint64_t now) const {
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
    std::printf(
        "[vek-audio] 5 s: given %llu, missing %llu | tempo min/avg/max %s | queue min/avg %.0f/%.0f ms | spu2 made "
        "%.1f%% of real time\n",
        static_cast<unsigned long long>(period_.given), static_cast<unsigned long long>(period_.missing), tempo,
        queueMin, queueAverage, 100.0 * double(now - periodStartClock_) / double(total));
    std::fflush(stdout);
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
    const uint64_t now = clock_();
    if (!quiet_) report(total, now);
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
