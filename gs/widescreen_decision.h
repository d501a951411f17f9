#pragma once
// Whether the hardware renderer shows the picture wide or 4:3, decided at
// each frame end from the scene counters that the game's hooks keep: 3D
// scenes make a streak, a 4:3 scene or a film picture holds 4:3 for a while.

#include <cstdint>

struct GSSceneCounters {
    uint32_t scenes3d = 0;
    uint32_t scenes43 = 0;
    uint32_t filmPictures = 0;
    uint32_t otherScenes = 0;
};

class GSWidescreenDecision {
public:
    static constexpr uint32_t kStreakMax = 1000;
    static constexpr uint32_t kStreakForWide = 8;
    static constexpr uint64_t kQuietFrames = 15;  // frames without a 4:3 scene (or 3D scene, for the streak)
    static constexpr uint64_t kFilmHoldFrames = 14;

    // The frame end of frame number `frame`; 1 for wide, 0 for 4:3. With
    // autoMode (VEK_WIDE_AUTO) wide needs a 3D streak as well.
    int onFrameEnd(uint64_t frame, const GSSceneCounters& counters, bool widescreenEnabled, bool autoMode);

    // Frame ends per kind since the last resetCounts: 3D (game), other, 4:3.
    uint32_t gameCount() const { return gameCount_; }
    uint32_t otherCount() const { return otherCount_; }
    uint32_t fourThreeCount() const { return fourThreeCount_; }
    void resetCounts() { gameCount_ = otherCount_ = fourThreeCount_ = 0; }

private:
    GSSceneCounters last_;
    uint64_t lastFourThreeChange_ = 0;
    uint64_t lastSceneChange3d_ = 0;
    uint32_t streak_ = 0;
    uint64_t lastFilmPicture_ = 0;
    bool filmSeen_ = false;
    uint32_t gameCount_ = 0;
    uint32_t otherCount_ = 0;
    uint32_t fourThreeCount_ = 0;
};
