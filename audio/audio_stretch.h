#pragma once
// The time-stretcher between the output ring and the audio device. The SPU2
// mixes in bursts paced to guest time while the device asks for frames at a
// steady 48 kHz; the stretcher keeps a small queue, plays it through
// SoundTouch and nudges the tempo when the queue grows or shrinks, so that
// the device neither starves nor lags without audible pitch jumps. When it
// is off the device reads the ring directly and holes are zeros. Either way
// it keeps statistics and prints a report every 5 s of device time.
//
// After set-up everything runs on the audio device's thread.

#include <cstdint>
#include <memory>
#include <optional>

class AudioFrameRing;

namespace soundtouch {
class SoundTouch;
}

struct AudioStretchStatistics {
    uint64_t given = 0;
    uint64_t missing = 0;
    double tempoMin = 1.0, tempoAverage = 1.0, tempoMax = 1.0;
    double queueAverageMs = 0.0;
};

class AudioStretcher {
public:
    static constexpr uint32_t kDefaultTargetFrames = 720;  // 15 ms
    static constexpr uint32_t kFadeFrames = 240;           // 5 ms: a cut fades out, a restart fades in
    // Room for a drain's held audio, or for a restart's frames until the stretcher has output.
    static constexpr uint32_t kKeptFrames = 8192;

    using FrameClock = uint64_t (*)();
    // ring: where the frames come from; clock: the frames mixed so far
    // (SoundClock unless a test gives its own).
    AudioStretcher(AudioFrameRing& ring, FrameClock clock);
    ~AudioStretcher();

    // Reads VEK_AUDIO_STRETCH and VEK_AUDIO_STRETCH_MS, prepares the stretcher
    // when on and prints which path the device takes; answers on.
    bool setup();
    // The same with the switches given.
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
    float lastTempo() const { return lastTempo_; }
    uint32_t troubleCount() const { return trouble_; }
    bool locked() const { return locked_; }
    bool draining() const { return draining_; }
    // Restarted and playing the ring's frames as they are, while the stretcher primes.
    bool playingDirect() const { return direct_; }
    // Frames in the ring and held by the stretcher (and, while it drains,
    // the held audio still to play).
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
    void adjustTempo();
    float queueRatio(float excess, float scale) const;
    uint32_t queued() const;
    template <typename Gain>
    uint32_t receive(int16_t* out, uint32_t frames, Gain gain);
    uint32_t play(int16_t* out, uint32_t from, uint32_t n);
    void put(const float* frames, uint32_t m);
    bool feed();
    void startDrain();
    uint32_t drain(int16_t* out, uint32_t frames);
    void topUpDirect(uint32_t n);
    uint32_t playDirect(int16_t* out, uint32_t frames, bool fadeOut);
    uint32_t fillDirect(int16_t* out, uint32_t from, uint32_t n);
    uint32_t spliceFrom(uint32_t earliest, uint32_t latest, uint32_t length) const;
    uint32_t handOver(int16_t* out, uint32_t n);

    AudioFrameRing& ring_;
    FrameClock clock_;
    bool on_ = false;
    uint32_t target_ = kDefaultTargetFrames;
    std::unique_ptr<soundtouch::SoundTouch> stretcher_;
    bool primed_ = false;
    // A dry ring: the stretcher's held audio, taken out into keptFrames_,
    // plays out (drainLeft_ frames from drainAt_, the last 5 ms fading),
    // then the next sound restarts at once, fading in over fadeInLeft_ frames.
    bool draining_ = false;
    uint32_t drainLeft_ = 0;
    uint32_t drainAt_ = 0;
    bool restarting_ = false;
    uint32_t fadeInLeft_ = 0;
    // A restart plays the frames that come after it unstretched, from
    // keptFrames_ (kept as they were put into the stretcher), until the
    // stretcher has output; then it crossfades into the stretcher's output.
    bool direct_ = false;
    uint32_t directPut_ = 0;     // frames since the restart, put into the stretcher and kept
    uint32_t directPlayed_ = 0;  // of those, frames the device has heard
    // After the crossover the queue is short of the stretcher's reserve
    // until the slowest tempo has rebuilt it.
    bool refilling_ = false;
    uint32_t trouble_ = 5;
    uint32_t excess_ = 0;
    float reference_ = 0.0f;
    uint32_t historyCount_ = 0;
    float history_[256] = {};
    uint32_t historyPosition_ = 0;
    bool locked_ = false;
    uint32_t stableCount_ = 0;
    float lastTempo_ = 1.0f;
    uint64_t lastClock_ = 0;
    uint64_t requestedSinceChange_ = 0;
    int16_t ringFrames_[64 * 2] = {};
    float putFrames_[64 * 2] = {};
    float receivedFrames_[1024 * 2] = {};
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
