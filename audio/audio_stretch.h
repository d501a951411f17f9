#pragma once
// The time-stretcher between the output ring and the audio device. The SPU2
// mixes in bursts paced to guest time while the device asks for frames at a
// steady 48 kHz; the stretcher keeps a small queue and plays it through
// SoundTouch and a resampler. The resampler follows the ratio of the two
// clocks, learnt from the queue, so that the music keeps its time;
// SoundTouch's tempo stays 1 and only corrects large errors of the queue,
// without a jump in pitch. When it is
// off the device reads the ring directly and holes are zeros. Either way it
// keeps statistics and prints a report every 5 s of device time.
//
// After set-up everything runs on the audio device's thread.

#include <cstdint>
#include <memory>
#include <optional>

class AudioFrameRing;

namespace soundtouch {
class SoundTouch;
}

// Sets SoundTouch up as the stretcher uses it: 48 kHz stereo, its splice
// search without shortcuts, sequences of 30 ms searched over 20 ms with
// 10 ms of overlap (the benchmark's reference takes the same settings).
void configureStretcherSoundTouch(soundtouch::SoundTouch& st);

struct AudioStretchStatistics {
    uint64_t given = 0;
    uint64_t missing = 0;
    double tempoMin = 1.0, tempoAverage = 1.0, tempoMax = 1.0;
    double queueAverageMs = 0.0;
};

class AudioStretcher {
public:
    // The frames kept in hand beyond what the device's buffer and SoundTouch
    // need, at the queue's low point between the producer's bursts.
    static constexpr uint32_t kDefaultTargetFrames = 240;  // 5 ms
    static constexpr uint32_t kFadeFrames = 240;           // 5 ms: a cut fades out, a start fades in
    // Room for a drain's held audio.
    static constexpr uint32_t kKeptFrames = 8192;
    // The resampler follows the clocks within this much either way; beyond
    // it, and for large errors of the queue, the time-stretch takes over.
    // The producer keeps the host's time, so that playing at its rate keeps
    // the music's own time and pitch on a device whose clock is off.
    static constexpr double kMaxResample = 0.02;

    using FrameClock = uint64_t (*)();
    // ring: where the frames come from; clock: the frames mixed so far
    // (SoundClock unless a test gives its own).
    AudioStretcher(AudioFrameRing& ring, FrameClock clock);
    ~AudioStretcher();

    // Reads VEK_AUDIO_STRETCH and VEK_AUDIO_STRETCH_MS, prepares the stretcher
    // when on and prints which path the device takes; answers on.
    bool setup();
    // The same with the switches given; quiet leaves out the set-up line and
    // the 5-second reports.
    bool setup(bool on, uint32_t targetFrames, bool quiet);

    // Fills n stereo frames of out (zeros after the delivered ones); frames delivered.
    uint32_t fillDeviceBuffer(int16_t* out, uint32_t n);
    void accountPlainPath(uint32_t requested, uint32_t given);
    void accountAndReport(uint32_t requested, uint32_t given);
    AudioStretchStatistics statistics() const;
    void resetStatistics();

    bool on() const { return on_; }
    bool primed() const { return primed_; }
    uint32_t targetFrames() const { return target_; }
    // The playback speed last set: frames of the ring used per frame given
    // (the resampler's rate times the stretcher's tempo).
    float lastTempo() const { return lastTempo_; }
    // The producer's frames per device frame, as the steering has learnt it.
    double clockRatio() const { return ratio_; }
    // SoundTouch's tempo: 1 but for large errors of the queue.
    float stretchTempo() const { return tempo_; }
    // Overflows and underruns so far.
    uint32_t troubleCount() const { return trouble_; }
    bool draining() const { return draining_; }
    // Frames in the ring and held by the stretcher and the resampler (and,
    // while it drains, the held audio still to play).
    uint32_t queuedFrames() const { return stretcher_ ? queued() : 0; }

    // The switches' meaning: on unless exactly "0"; a target from 5 to 200 ms
    // (a whole number; anything else, or unset, gives the default).
    static bool stretchSwitchOn(const char* value);
    static uint32_t targetFromMilliseconds(const char* value);
    // The target the text asks for; empty when unset or refused.
    static std::optional<uint32_t> askedTarget(const char* value);

private:
    struct Figures {
        uint64_t given = 0, missing = 0;
        float tempoMin = 1e9f, tempoMax = 0.0f;
        double tempoSum = 0.0;
        uint64_t tempoCount = 0;
        uint32_t queueMin = 0xFFFFFFFFu;
        double queueSum = 0.0;
        uint64_t queueCount = 0;
    };
    void noteQueue(uint32_t queue);
    void report(uint64_t total, uint64_t now) const;
    uint32_t queued() const;
    uint32_t threshold(uint32_t n) const;
    bool noteLevel(double excess, uint32_t n, bool produced, double& mean);
    void steer(uint32_t queue, uint32_t n, bool stalled, bool produced);
    void forgetBlock();
    void restartSteering(bool first);
    uint32_t play(int16_t* out, uint32_t n);
    bool stage();
    void put(const float* frames, uint32_t m);
    bool feed();
    void startDrain();
    uint32_t drain(int16_t* out, uint32_t frames);

    AudioFrameRing& ring_;
    FrameClock clock_;
    bool on_ = false;
    bool quiet_ = false;
    uint32_t target_ = kDefaultTargetFrames;
    std::unique_ptr<soundtouch::SoundTouch> stretcher_;
    bool primed_ = false;
    // A dry ring: the stretcher's held audio, taken out into keptFrames_,
    // plays out (drainLeft_ frames from drainAt_, the last 5 ms fading);
    // then the queue primes again, and the next sound fades in.
    bool draining_ = false;
    uint32_t drainLeft_ = 0;
    uint32_t drainAt_ = 0;
    uint32_t fadeInLeft_ = 0;
    uint32_t trouble_ = 0;

    // The steering. The queue's excess (beyond the device's buffer and
    // SoundTouch's reserve) is a sawtooth: it falls at every device buffer
    // and rises at every burst of the producer. Its depth (mean less low
    // point) and span (high less low) are measured over blocks of half a
    // second, so that the mean is held where the low point sits at the
    // target. The error of the mean, smoothed, moves the playback speed
    // through a second-order loop whose integral is the clocks' ratio.
    double ratio_ = 1.0;
    double error_ = 0.0;
    double offset_ = 0.0;  // a start's offset from the goal, easing away
    double offsetSeconds_ = 0.0;
    bool settling_ = false;  // the first block after a start, which only watches
    bool everPrimed_ = false;
    bool catchingUp_ = false;  // a large error: the time-stretch corrects it
    double rate_ = 1.0;        // the resampler's: ring frames per frame given
    float tempo_ = 1.0f;       // the stretcher's
    float lastTempo_ = 1.0f;
    bool levelKnown_ = false;
    double depth_ = 0.0, span_ = 0.0;
    uint64_t blockRequested_ = 0;
    uint32_t blockCount_ = 0;
    double blockSum_ = 0.0, blockMin_ = 0.0, blockMax_ = 0.0;
    bool blockSpoilt_ = false;
    bool pendingBlock_ = false;  // measured, waiting for the producer to go on
    double pendingDepth_ = 0.0, pendingSpan_ = 0.0;
    // Before the first block: the spread of the producer's frames between
    // two device buffers, which stands for the sawtooth's span.
    uint64_t largestStep_ = 0, smallestStep_ = ~uint64_t(0);
    bool clockSeen_ = false;
    // While the queue refills after an underrun: its walk (the producer's
    // frames less the device's, had it gone on), summed, over the buffers
    // since the producer went on.
    double walk_ = 0.0, walkSum_ = 0.0;
    uint32_t walkCount_ = 0;
    uint64_t lastClock_ = 0;
    uint64_t requestedSinceChange_ = 0;

    // The resampler after the stretcher: four frames of history, the
    // output phase_ of the way from the second to the third, and the
    // stretcher's output staged for it.
    float history_[4 * 2] = {};
    double phase_ = 1.0;
    uint32_t stagedAt_ = 0, stagedCount_ = 0;
    float staged_[1024 * 2] = {};

    int16_t ringFrames_[64 * 2] = {};
    float putFrames_[64 * 2] = {};
    float keptFrames_[kKeptFrames * 2] = {};
    float tail_[kFadeFrames * 2] = {};  // the last frames put into the stretcher, a ring
    uint32_t tailPosition_ = 0;
    uint32_t tailCount_ = 0;
    Figures period_, longRun_;
    bool periodStarted_ = false;
    uint64_t periodStartClock_ = 0;
};

// The process's stretcher over the process's output ring and SoundClock.
namespace AudioStretch {

bool setup();
uint32_t fillDeviceBuffer(void* buffer, uint32_t frames);
void accountPlainPath(uint32_t framesAsked, uint32_t framesDelivered);
void accountAndReport(uint32_t framesAsked, uint32_t framesDelivered);
AudioStretchStatistics getStatistics();
void resetStatistics();

}  // namespace AudioStretch
