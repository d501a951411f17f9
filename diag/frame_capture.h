#pragma once
// The black box's work for every shown frame: it counts and times the frame,
// lets the picture sentinel look at it, keeps point-sampled thumbnails in a
// ring (equal or dark pictures in a row folded into one record) and tells
// when the screen turned black.

#include <atomic>
#include <cstdint>
#include <vector>

#include "diag/black_box_config.h"

namespace BlackBox {

struct ThumbnailRecord {
    uint64_t frame = 0;  // framesShown when the picture was first taken
    double time = 0.0;   // seconds since the black box started
    int32_t repeats = 0; // consecutive samples that showed this picture
    bool dark = false;
};

// What the frame capture and the sentinel share about the screen's blackness.
struct ScreenState {
    std::atomic<double> blackSince{0.0};  // 0 while the screen is not black
    std::atomic<bool> nonDarkSeen{false};

    void markBlack(double now) {
        if (blackSince.load() == 0.0) blackSince.exchange(now);
    }
    void markNotBlack() {
        if (blackSince.load() != 0.0) blackSince.exchange(0.0);
        if (!nonDarkSeen.load()) nonDarkSeen.exchange(true);
    }
};

// The sentinel's side of the capture step.
class FrameWatcher {
public:
    virtual ~FrameWatcher() = default;
    // Looks at one picture; true while flicker is live or a colour flash runs.
    virtual bool checkFrame(const uint8_t* rgba, int width, int height, uint64_t frame, double now) = 0;
    // Whether it decides when the screen is black (its BLACK check is on).
    virtual bool watchesBlack() const = 0;
};

class FrameCapture {
public:
    explicit FrameCapture(const BlackBoxConfig& config);

    // One shown frame (rgba may be null), at now seconds since the start.
    void captureFrame(const uint8_t* rgba, int width, int height, double now, FrameWatcher* sentinel);

    // The ring, for the save writer (which freezes it first).
    int32_t imagesInRam() const { return imagesInRam_; }
    size_t thumbnailBytes() const { return thumbnailBytes_; }
    const uint8_t* thumbnail(int32_t slot) const { return pixels_.data() + size_t(slot) * thumbnailBytes_; }
    const ThumbnailRecord& record(int32_t slot) const { return records_[size_t(slot)]; }
    // Raises captureFrozen and waits (1 ms steps, at most 200) for a capture
    // in progress to end; unfreeze() lets captures go on.
    void freeze();
    void unfreeze() { frozen_.store(false); }

    std::atomic<uint64_t> framesShown{0};
    std::atomic<double> lastFrameTime{0.0};
    std::atomic<float> longestFrameGap{0.0f};
    std::atomic<uint64_t> thumbnailsWritten{0};
    std::atomic<double> captureSeconds{0.0};
    std::atomic<double> sentinelSeconds{0.0};
    ScreenState screen;

private:
    void computeOffsets(int width, int height);
    struct Sampled {
        bool dark;
        bool equalToNewest;
    };
    // Samples the picture into slot, comparing it with the newest thumbnail
    // (null when there is none).
    Sampled sample(const uint8_t* rgba, int32_t slot, const uint8_t* newest);

    const BlackBoxConfig config_;
    const int32_t imagesInRam_;
    const int32_t width_;
    const int32_t height_;
    const size_t thumbnailBytes_;
    std::vector<uint8_t> pixels_;
    std::vector<ThumbnailRecord> records_;
    std::vector<int32_t> columnOffsets_;
    std::vector<int32_t> rowOffsets_;
    int32_t sampledWidth_ = 0;
    int32_t sampledHeight_ = 0;
    double lastPictureTime_ = 0.0;
    double captureHoldUntil_ = 0.0;
    double nextCaptureTime_ = 0.0;
    std::atomic<bool> busy_{false};
    std::atomic<bool> frozen_{false};
};

void addSeconds(std::atomic<double>& total, double seconds);

}  // namespace BlackBox
