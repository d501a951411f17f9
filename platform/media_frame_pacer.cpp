/*
 * Measures each frame from the end of the previous frameDone and sleeps for the unused part of the
 * period.
 */
#include "platform/media_frame_pacer.h"

namespace media {

FramePacer::FramePacer(platform::HostClock& clock, int targetFps) : clock_(clock) {
    setTargetFps(targetFps);
    frameStart_ = clock_.nowNanoseconds();
}

void FramePacer::setTargetFps(int fps) {
    targetFps_ = fps > 0 ? fps : 0;
    // 60 fps gives 16,666,666 ns, rounded down.
    periodNanoseconds_ = fps > 0 ? 1'000'000'000 / fps : 0;
}

void FramePacer::frameDone() {
    const int64_t elapsed = clock_.nowNanoseconds() - frameStart_;
    if (elapsed < periodNanoseconds_) clock_.sleepNanoseconds(periodNanoseconds_ - elapsed);
    frameStart_ = clock_.nowNanoseconds();
}

}  // namespace media
