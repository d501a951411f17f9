/*
 * Compares the scene counters with the last frame's, keeps the 3D streak and the latest 4:3 and
 * film frames, and answers wide or 4:3 from them.
 */
#include "gs/widescreen_decision.h"

int GSWidescreenDecision::onFrameEnd(uint64_t frame, const GSSceneCounters& counters, bool widescreenEnabled,
                                     bool autoMode) {
    if (counters.scenes43 != last_.scenes43) {
        lastFourThreeChange_ = frame;
        streak_ = 0;
        ++fourThreeCount_;
    } else if (counters.scenes3d != last_.scenes3d) {
        lastSceneChange3d_ = frame;
        if (streak_ < kStreakMax) ++streak_;
        ++gameCount_;
    } else if (counters.otherScenes != last_.otherScenes) {
        ++otherCount_;
        // A short gap between 3D scenes keeps the streak; 15 frames without one end it.
        if (frame - lastSceneChange3d_ >= kQuietFrames) streak_ = 0;
    }
    if (counters.filmPictures != last_.filmPictures) {
        lastFilmPicture_ = frame;
        filmSeen_ = true;
        ++fourThreeCount_;
    }
    last_ = counters;

    if (!widescreenEnabled) return 0;
    // A film picture at frame 100 holds 4:3 up to frame 114; 115 may be wide.
    const bool filmAllows = !filmSeen_ || frame - lastFilmPicture_ > kFilmHoldFrames;
    if (!autoMode) return filmAllows ? 1 : 0;
    return streak_ >= kStreakForWide && frame - lastFourThreeChange_ >= kQuietFrames && filmAllows ? 1 : 0;
}
