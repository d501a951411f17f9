#pragma once
// The picture sentinel: watches every shown picture on a 96 x 64 sample grid
// (96 regions of 8 x 8 samples) and reports a black screen, a picture that
// stops changing, regions that blink from frame to frame, and sudden flashes
// of strong colours, each as a finding with a long and a short text.

#include <atomic>
#include <cstdint>

#include "diag/black_box_config.h"
#include "diag/frame_capture.h"
#include "diag/sentinel_types.h"

struct FlickerPlace {
    int32_t firstColumn = 0, firstRow = 0, lastColumn = 0, lastRow = 0, regions = 0;
};

class Sentinel final : public BlackBox::FrameWatcher {
public:
    static constexpr int kColumns = 96, kRows = 64, kSamples = kColumns * kRows;
    static constexpr int kRegionColumns = 12, kRegionRows = 8, kRegions = 96;

    // screen: the black-screen marks it keeps when its BLACK check is on (may
    // be null in tests).
    Sentinel(const BlackBoxConfig& config, BlackBox::ScreenState* screen);

    int analyseFrame(const uint8_t* rgba, int width, int height, int stride, uint64_t frame, double time,
                     SentinelFinding* findings, int capacity);
    void setExclusionZone(float x0, float y0, float x1, float y1);
    // The step of the frame capture: analysis, log lines, the findings ring,
    // the status line, save bits and the black-screen marks; true while
    // flicker is live or a colour flash runs.
    bool checkFrame(const uint8_t* rgba, int width, int height, uint64_t frame, double now) override;
    bool watchesBlack() const override { return settings_.checkBlack; }

    // The status line as the summary shows it.
    void statusLine(char* text, size_t capacity) const;
    bool blackNow() const { return blackNow_; }

private:
    void sample(const uint8_t* rgba, int stride, uint8_t* out) const;
    void reset();
    void measure(const uint8_t* frame);
    void checkBlack(uint64_t frame, double time);
    void checkSame(const uint8_t* current, uint64_t frame, double time);
    void flickerLag(int lag, const uint8_t* current);
    void checkFlicker(uint64_t frame, double time);
    void checkColours(uint64_t frame, double time);
    void rebuildMask(uint64_t zone);
    // The next finding slot, filled with its kind and the frames and times it spans.
    SentinelFinding& emit(int kind, bool isEnd, uint64_t firstFrame, double firstTime, uint64_t lastFrame,
                          double lastTime);
    int places(const uint8_t* regions, FlickerPlace* out, int capacity) const;
    void placeWords(const FlickerPlace& place, char* text, size_t capacity) const;
    void placeText(const FlickerPlace& place, bool pixels, char* text, size_t capacity) const;
    static void boxOf(const FlickerPlace& place, float area[4]);
    bool flickersNow(uint32_t history) const;

    SentinelSettings settings_;
    const BlackBoxConfig config_;
    BlackBox::ScreenState* screen_;
    int width_ = 0, height_ = 0, stride_ = 0;
    int sourceColumns_[kColumns][2] = {};
    int sourceRows_[kRows][2] = {};
    uint64_t analysed_ = 0, resetIndex_ = 0;
    uint8_t history_[5][kSamples * 3] = {};
    uint64_t ringFrame_[64] = {};
    double ringTime_[64] = {};
    double darkShare_ = 0.0, strongShare_ = 0.0, previousStrongShare_ = 0.0;
    uint16_t regionStrong_[kRegions] = {}, previousRegionStrong_[kRegions] = {}, hueCounts_[6] = {};
    float luma_[5][kRegions] = {};
    bool activeNow_ = false;
    // BLACK
    bool blackNow_ = false, blackActive_ = false, blackReported_ = false;
    uint64_t blackFirstFrame_ = 0;
    double blackFirstTime_ = 0.0, blackLowest_ = 1.0;
    // SAME PICTURE
    bool haveReference_ = false, sameReported_ = false;
    uint8_t reference_[kSamples * 3] = {};
    uint64_t referenceFrame_ = 0;
    double referenceTime_ = 0.0;
    // FLICKER
    uint32_t flickerHistory_[2][kRegions] = {};
    uint8_t alternated_[kSamples] = {};
    bool flickerEpisode_ = false, flickerSpread_ = false;
    int flickerLagOfEpisode_ = 1, flickerPeak_ = 0, flickerRegionsNow_ = 0;
    uint8_t seenRegions_[kRegions] = {};
    uint64_t flickerFirstFrame_ = 0;
    double flickerFirstTime_ = 0.0;
    // COLOURS
    bool flashRunning_ = false;
    int flashFrames_ = 0;
    uint64_t flashFirstFrame_ = 0, previousFrame_ = 0;
    double flashFirstTime_ = 0.0, flashBaseline_ = 0.0, flashPeak_ = 0.0, lastTime_ = 0.0;
    uint16_t flashStartRegions_[kRegions] = {}, flashPeakHues_[6] = {};
    uint8_t flashMarked_[kRegions] = {};
    // Exclusion zone
    std::atomic<uint64_t> zone_{0};
    uint64_t maskZone_ = 0;
    uint8_t excluded_[kRegions] = {};
    // The current call's output
    SentinelFinding* out_ = nullptr;
    int capacity_ = 0, written_ = 0;
    SentinelFinding scratch_;
};
