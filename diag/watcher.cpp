/*
 * Decides when the black box saves by itself and keeps the record of speed. turn() is the step, to
 * be called repeatedly with a rising time: it passes on the sentinel's findings, forgives its own
 * pauses, works out how long the picture or the progress counter has stood still, and gives that
 * to freeze() and black(). About once a second endPeriod() turns the counters into a speed record
 * and looks for slowness. Requests can be refused, so stages and save times advance only when one
 * is accepted.
 */
#include "diag/watcher.h"

#include <algorithm>
#include <cstdio>

namespace BlackBox {

namespace {

// The steps are multiplied by the configured step time: with a freeze step of 5 s, saves fall due
// at 5, 15 and 50 s, with more images each time.
struct Stage {
    double steps;
    int32_t images;
};
constexpr Stage kFreezeStages[3] = {{1, 50}, {3, 75}, {10, 100}};
constexpr Stage kBlackStages[3] = {{1, 25}, {2, 50}, {4, 100}};
constexpr const char* kFindingReasons[4] = {"black", "same-picture", "flicker", "colours"};
constexpr double kStallSeconds = 2.0;

// Formats using fewer than three values are fine, as printf ignores surplus arguments.
std::string formatted(const char* format, double a, double b = 0.0, double c = 0.0) {
    char text[160];
    std::snprintf(text, sizeof text, format, a, b, c);
    return text;
}

}  // namespace

void SpeedHistory::add(const SpeedRecord& record) {
    SpinFlagHold hold(flag_);
    ring_[sequence_ % kCapacity] = record;
    ++sequence_;
}

// Returns the records oldest first. The sequence counts all records ever added, so once it is 5
// past the capacity, the copy starts at number 5.
std::vector<SpeedRecord> SpeedHistory::copy() {
    SpinFlagHold hold(flag_);
    std::vector<SpeedRecord> records;
    for (uint64_t n = sequence_ > kCapacity ? sequence_ - kCapacity : 0; n < sequence_; ++n) {
        records.push_back(ring_[n % kCapacity]);
    }
    return records;
}

// A positive setting wins. Otherwise the threshold is 80 % of the best speed, capped at 60: a best
// of 30 gives 24, a best of 144 gives 48.
double slowThresholdFor(const BlackBoxConfig& config, double bestFramesPerSecond) {
    if (config.slowFramesPerSecond > 0.0) return config.slowFramesPerSecond;
    return 0.8 * std::min(60.0, bestFramesPerSecond);
}

Watcher::Watcher(const BlackBoxConfig& config, SpeedHistory& history, double start)
    : config_(config), history_(history), previousTurn_(start), progressTime_(start) {
    period_.time = start;
}

void Watcher::sentinelSaves(WatcherWorld& world, double now) {
    const uint32_t bits = world.takeSentinelBits();
    for (int kind = 0; kind < 4; ++kind) {
        const uint32_t bit = 1u << kind;
        if ((bits & bit) == 0) continue;
        // A finding inside the gap after the last save of its kind is dropped, whereas one whose
        // save was refused is handed back for another try.
        if (now - lastFindingSave_[kind] < config_.findingSaveGapSeconds) continue;
        if (world.requestSave(kFindingReasons[kind], 25, false)) {
            lastFindingSave_[kind] = now;
        } else {
            world.returnSentinelBits(bit);
        }
    }
}

void Watcher::freeze(WatcherWorld& world, double now, uint64_t frames, double gap) {
    (void)frames;
    if (gap < config_.freezeStepSeconds) {
        if (freezeStage_ > 0) world.note("[blackbox] freeze is over");
        freezeStage_ = 0;
        return;
    }
    // The gap between saves holds back only the first stage, so a freeze already being followed
    // can still reach its later stages.
    if (freezeStage_ > 2 || gap < kFreezeStages[freezeStage_].steps * config_.freezeStepSeconds) return;
    if (freezeStage_ == 0 && now - lastFreezeSave_ < config_.firstSaveGapSeconds) return;
    world.note(formatted("[blackbox] freeze for %.1f s", gap));
    if (world.requestSave("freeze", kFreezeStages[freezeStage_].images, freezeStage_ > 0)) {
        lastFreezeSave_ = now;
        ++freezeStage_;
    }
}

void Watcher::black(WatcherWorld& world, double now, bool freezeOn) {
    const double since = world.blackSince();
    // A start time of 0 means the screen is not black, so this catches the turn on which a black
    // spell of at least 2 s ended.
    if (previousBlackSince_ > 0.0 && since == 0.0 && now - previousBlackSince_ >= 2.0) {
        world.note(formatted("[blackbox] the screen was black for %.1f s", now - previousBlackSince_));
    }
    const double blackTime = now - since;
    // Until a picture that is not dark has been seen, a separate limit applies, as a black screen
    // is normal during startup.
    const double threshold = world.nonDarkSeen() ? config_.blackStepSeconds : config_.blackBeforePictureSeconds;
    // A freeze takes precedence and resets the black stages, so one standing black picture is not
    // saved for both reasons.
    if (freezeOn || since <= 0.0 || blackTime < threshold || !(blackTime > 0.0)) {
        if (blackStage_ > 0) world.note("[blackbox] black is over");
        blackStage_ = 0;
    } else if (blackStage_ <= 2 && blackTime >= kBlackStages[blackStage_].steps * config_.blackStepSeconds &&
               !(blackStage_ == 0 && now - lastBlackSave_ < config_.firstSaveGapSeconds)) {
        world.note(formatted("[blackbox] black for %.1f s", blackTime));
        if (world.requestSave("black", kBlackStages[blackStage_].images, blackStage_ > 0)) {
            lastBlackSave_ = now;
            ++blackStage_;
        }
    }
    previousBlackSince_ = since;
}

double Watcher::slowThreshold() const { return slowThresholdFor(config_, history_.bestFramesPerSecond.load()); }

void Watcher::endPeriod(WatcherWorld& world, double now, uint64_t frames, bool freezeOn) {
    const double d = now - period_.time;
    const double fps = double(frames - period_.frames) / d;
    const double progressRate = (double(progressValue_) - double(period_.progress)) / d;
    // Raised before the threshold is worked out below, so this period's own speed already counts
    // towards the best.
    if (fps > history_.bestFramesPerSecond.load()) history_.bestFramesPerSecond.store(fps);
    const double captureMs = world.takeCaptureSeconds() * 1000.0;
    const double sentinelMs = world.takeSentinelSeconds() * 1000.0;
    char text[160];
    std::snprintf(text, sizeof text, "[speed] frames/s=%.1f progress/s=%.1f capture=%.2f ms/s sentinel=%.2f ms/s", fps,
                  progressRate, captureMs, sentinelMs);
    world.periodicLine(text);

    const uint64_t thumbnails = world.thumbnailsWritten();
    const uint64_t loads = world.loadLines();
    const uint64_t errors = world.errorLines();
    SpeedRecord record;
    record.time = now;
    record.framesPerSecond = float(fps);
    record.progressPerSecond = float(progressRate);
    // The gap still running is included, so a period without any new frame does not report a small
    // value.
    record.worstGapMs = float(std::max(now - world.lastFrameTime(), double(world.takeLongestFrameGap())) * 1000.0);
    record.newImages = int32_t(thumbnails - period_.thumbnails);
    record.loadReads = int32_t(loads - period_.loads);
    record.errors = int32_t(errors - period_.errors);
    history_.add(record);

    const double threshold = slowThreshold();
    // Below 1 frame/s it is a matter for the freeze check. A slowSince_ of 0 means not slow, and
    // one period at normal speed restarts the wait.
    if (fps >= 1.0 && !freezeOn && fps < threshold) {
        if (slowSince_ == 0.0) slowSince_ = now;
        if (now - slowSince_ >= config_.slowSeconds && now - lastSlowSave_ >= config_.slowSaveGapSeconds) {
            world.note(formatted("[blackbox] slow: %.1f frames/s, under %.1f for %.1f s", fps, threshold, now - slowSince_));
            if (world.requestSave("slow", 25, false)) lastSlowSave_ = now;
        }
    } else {
        slowSince_ = 0.0;
    }
    period_ = PeriodStart{now, frames, progressValue_, thumbnails, loads, errors};
}

void Watcher::turn(WatcherWorld& world, double now) {
    sentinelSaves(world, now);

    // If the watcher itself was held up, the time passed says nothing about the game. The clocks
    // move to now, or the pause would be taken for a freeze or a long black screen.
    if (now - previousTurn_ > kStallSeconds) {
        world.note(formatted("[blackbox] the watcher did not run for %.1f s", now - previousTurn_));
        world.setLastFrameTime(now);
        period_.time = now;
        progressTime_ = now;
        period_.frames = world.framesShown();
        if (world.blackSince() > 0.0) world.setBlackSince(now);
    }

    const uint64_t frames = world.framesShown();
    if (world.hasProgressCounter()) {
        const uint64_t value = world.progress();
        if (value != progressValue_) {
            world.markProgressSeen();
            progressTime_ = now;
            progressValue_ = value;
            progressChanged_ = true;
        }
    }

    double gap = frames == 0 ? 0.0 : now - world.lastFrameTime();
    // The progress counter joins in only after its first change, so a counter that never moves
    // cannot look like a freeze. After that, frames still shown do not hide a standstill.
    if (progressChanged_) gap = std::max(gap, now - progressTime_);
    // Before the first frame the time itself becomes the gap once it passes the limit: with a
    // limit of 60 s, the gap at 61 s is 61.
    if (frames == 0 && now > config_.blackBeforePictureSeconds) gap = now;
    const bool freezeOn = gap >= config_.freezeStepSeconds;
    freeze(world, now, frames, gap);
    black(world, now, freezeOn);
    previousTurn_ = now;

    if (now - period_.time >= 1.0) endPeriod(world, now, frames, freezeOn);
}

}  // namespace BlackBox
