#pragma once
// The black box's watcher: ten times a second it decides whether the game is
// frozen, black or slow, turns the sentinel's findings into saves, and once a
// second keeps one record of the speed. The decisions are a pure step over
// what it reads of the world, so that every scenario can be played in tests.

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "diag/black_box_config.h"
#include "diag/spin_flag.h"

namespace BlackBox {

struct SpeedRecord {
    double time = 0.0;
    float framesPerSecond = 0.0f;
    float progressPerSecond = 0.0f;
    float worstGapMs = 0.0f;
    int32_t newImages = 0;
    int32_t loadReads = 0;
    int32_t errors = 0;
};

// The history of the last 128 seconds, written by the watcher only.
class SpeedHistory {
public:
    static constexpr uint64_t kCapacity = 128;
    SpeedHistory() : ring_(kCapacity) {}
    void add(const SpeedRecord& record);
    // Oldest first.
    std::vector<SpeedRecord> copy();
    std::atomic<double> bestFramesPerSecond{0.0};

private:
    SpinFlag flag_;
    std::vector<SpeedRecord> ring_;
    uint64_t sequence_ = 0;
};

// What the watcher reads and does; the black box answers it for real.
class WatcherWorld {
public:
    virtual ~WatcherWorld() = default;
    virtual uint64_t framesShown() = 0;
    virtual double lastFrameTime() = 0;
    virtual void setLastFrameTime(double time) = 0;
    virtual double blackSince() = 0;
    virtual void setBlackSince(double time) = 0;
    virtual bool nonDarkSeen() = 0;
    virtual bool hasProgressCounter() = 0;
    virtual uint64_t progress() = 0;
    virtual void markProgressSeen() = 0;
    virtual uint32_t takeSentinelBits() = 0;
    virtual void returnSentinelBits(uint32_t bits) = 0;
    // Accepted only when no other request is pending.
    virtual bool requestSave(const char* reason, int32_t images, bool followUp) = 0;
    virtual void note(const std::string& text) = 0;            // an ordinary log line
    virtual void periodicLine(const std::string& text) = 0;    // the "[speed]" line
    virtual double takeCaptureSeconds() = 0;
    virtual double takeSentinelSeconds() = 0;
    virtual float takeLongestFrameGap() = 0;
    virtual uint64_t thumbnailsWritten() = 0;
    virtual uint64_t loadLines() = 0;
    virtual uint64_t errorLines() = 0;
};

class Watcher {
public:
    // start is the time of the thread's start (seconds since the black box's).
    Watcher(const BlackBoxConfig& config, SpeedHistory& history, double start);
    // One turn at now.
    void turn(WatcherWorld& world, double now);

    int freezeStage() const { return freezeStage_; }
    int blackStage() const { return blackStage_; }

private:
    struct PeriodStart {
        double time = 0.0;
        uint64_t frames = 0, progress = 0, thumbnails = 0, loads = 0, errors = 0;
    };
    void sentinelSaves(WatcherWorld& world, double now);
    void freeze(WatcherWorld& world, double now, uint64_t frames, double gap);
    void black(WatcherWorld& world, double now, bool freezeOn);
    void endPeriod(WatcherWorld& world, double now, uint64_t frames, bool freezeOn);
    double slowThreshold() const;

    const BlackBoxConfig config_;
    SpeedHistory& history_;
    double previousTurn_;
    PeriodStart period_;
    uint64_t progressValue_ = 0;
    double progressTime_;
    bool progressChanged_ = false;
    int freezeStage_ = 0;
    int blackStage_ = 0;
    double lastFreezeSave_ = -1e9;
    double lastBlackSave_ = -1e9;
    double lastSlowSave_ = -1e9;
    double lastFindingSave_[4] = {-1e9, -1e9, -1e9, -1e9};
    double previousBlackSince_ = 0.0;
    double slowSince_ = 0.0;
};

// The slow threshold that the watcher and the summary share.
double slowThresholdFor(const BlackBoxConfig& config, double bestFramesPerSecond);

}  // namespace BlackBox
