#pragma once
// Holds a frame loop to its frame-rate target: at each frame's end it sleeps
// what is left of the frame's period. A late frame does not make the next one
// shorter.

#include <cstdint>

#include "platform/host_clock.h"

namespace media {

inline constexpr int kDefaultTargetFps = 60;

class FramePacer {
public:
    explicit FramePacer(platform::HostClock& clock, int targetFps = kDefaultTargetFps);

    // 0 or less: no waiting.
    void setTargetFps(int fps);
    int targetFps() const { return targetFps_; }
    int64_t framePeriodNanoseconds() const { return periodNanoseconds_; }

    // Ends the current frame (waiting when it was short) and starts the next.
    void frameDone();

private:
    platform::HostClock& clock_;
    int targetFps_ = 0;
    int64_t periodNanoseconds_ = 0;
    int64_t frameStart_ = 0;
};

}  // namespace media
