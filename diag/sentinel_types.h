#pragma once
// The picture sentinel's settings and one of its reports, shared by the
// black box's settings, its frame capture step, save writer and summary.

#include <cstdint>

struct SentinelSettings {
    bool checkBlack = true;
    bool checkSamePicture = true;
    bool checkFlicker = true;
    bool checkColours = true;
    int32_t darkLevel = 24;
    double blackShare = 0.98;
    double blackSeconds = 15.0;  // carried only: the black box's blackStepSeconds stands in
    double sameTolerance = 0.5;
    double sameSeconds = 20.0;
    int32_t changeLevel = 24;
    double alternateShare = 0.08;
    double alternateRatio = 0.5;
    double meanChangeMin = 6.0;
    double meanChangeRatio = 0.5;
    double lumaJumpMin = 8.0;
    int32_t flickerWindow = 16;
    int32_t flickerAllowance = 2;
    bool checkTwoFrameFlicker = true;
    double strongSaturation = 0.6;
    int32_t strongLevel = 100;
    double flashJump = 0.2;
    int32_t flashMaxFrames = 30;

    bool anyCheckOn() const { return checkBlack || checkSamePicture || checkFlicker || checkColours; }
};

struct SentinelFinding {
    enum Kind : int32_t { kBlack = 0, kSamePicture = 1, kFlicker = 2, kColours = 3 };
    int32_t kind = 0;
    uint8_t isEnd = 0;
    uint64_t firstFrame = 0;
    uint64_t lastFrame = 0;
    double firstTime = 0.0;
    double lastTime = 0.0;
    float area[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    int32_t regions = 0;
    char text[320] = {};
    char shortText[110] = {};
};
