#include "diag/frame_capture.h"

#include <algorithm>
#include <cstring>

#include "platform/host_clock.h"

namespace BlackBox {

namespace {
constexpr double kNoPictureSeconds = 2.0;
constexpr int kBrightSum = 60;
constexpr int kDarkOneIn = 500;
}  // namespace

void addSeconds(std::atomic<double>& total, double seconds) {
    double seen = total.load();
    while (!total.compare_exchange_weak(seen, seen + seconds)) {
    }
}

FrameCapture::FrameCapture(const BlackBoxConfig& config)
    : config_(config),
      imagesInRam_(std::max(config.imagesInRam, 2)),
      width_(config.thumbnailWidth),
      height_(config.thumbnailHeight),
      thumbnailBytes_(size_t(config.thumbnailWidth) * size_t(config.thumbnailHeight) * 3),
      pixels_(size_t(imagesInRam_) * thumbnailBytes_, 0),
      records_(size_t(imagesInRam_)),
      columnOffsets_(size_t(config.thumbnailWidth), 0),
      rowOffsets_(size_t(config.thumbnailHeight), 0) {}

void FrameCapture::freeze() {
    frozen_.store(true);
    for (int i = 0; i < 200 && busy_.load(); ++i) platform::sleepNanoseconds(1'000'000);
}

void FrameCapture::computeOffsets(int width, int height) {
    sampledWidth_ = width;
    sampledHeight_ = height;
    for (int32_t i = 0; i < width_; ++i) columnOffsets_[size_t(i)] = (width * (2 * i + 1) / (2 * width_)) * 4;
    for (int32_t j = 0; j < height_; ++j) {
        rowOffsets_[size_t(j)] = (height * (2 * j + 1) / (2 * height_)) * width * 4;
    }
}

bool FrameCapture::sample(const uint8_t* rgba, int32_t slot) {
    uint8_t* out = pixels_.data() + size_t(slot) * thumbnailBytes_;
    const int32_t* columns = columnOffsets_.data();
    int32_t bright = 0;
    for (int32_t j = 0; j < height_; ++j) {
        const uint8_t* row = rgba + rowOffsets_[size_t(j)];
        for (int32_t i = 0; i < width_; ++i) {
            const uint8_t* pixel = row + columns[i];
            out[0] = pixel[0];
            out[1] = pixel[1];
            out[2] = pixel[2];
            bright += int(pixel[0]) + pixel[1] + pixel[2] > kBrightSum;
            out += 3;
        }
    }
    return int64_t(bright) * kDarkOneIn <= int64_t(width_) * height_;
}

void FrameCapture::captureFrame(const uint8_t* rgba, int width, int height, double now, FrameWatcher* sentinel) {
    const uint64_t frame = framesShown.fetch_add(1) + 1;
    if (frame > 1) {
        const float gap = float(now - lastFrameTime.load());
        if (gap > longestFrameGap.load()) longestFrameGap.store(gap);
    }
    lastFrameTime.store(now);

    if (rgba == nullptr || width < 1 || height < 1) {
        if (now - lastPictureTime_ > kNoPictureSeconds) screen.markNotBlack();
        return;
    }
    lastPictureTime_ = now;
    if (sentinel != nullptr) {
        const int64_t started = platform::monotonicNanoseconds();
        if (sentinel->checkFrame(rgba, width, height, frame, now)) captureHoldUntil_ = now + config_.captureHoldSeconds;
        addSeconds(sentinelSeconds, double(platform::monotonicNanoseconds() - started) / 1e9);
    }

    const bool due = now >= nextCaptureTime_;
    if (!due && !(sentinel != nullptr && now < captureHoldUntil_)) return;
    if (due) {
        const double step = 1.0 / config_.imagesPerSecond;
        nextCaptureTime_ += step;
        if (nextCaptureTime_ < now) nextCaptureTime_ = now + step;
    }
    const int64_t started = platform::monotonicNanoseconds();
    busy_.store(true);
    if (frozen_.load()) {
        busy_.store(false);
        return;
    }
    if (width != sampledWidth_ || height != sampledHeight_) computeOffsets(width, height);

    const uint64_t written = thumbnailsWritten.load();
    const int32_t slot = int32_t(written % uint64_t(imagesInRam_));
    const bool dark = sample(rgba, slot);
    bool folded = false;
    if (written > 0) {
        const int32_t newest = int32_t((written - 1) % uint64_t(imagesInRam_));
        ThumbnailRecord& last = records_[size_t(newest)];
        if ((dark && last.dark) || std::memcmp(thumbnail(slot), thumbnail(newest), thumbnailBytes_) == 0) {
            ++last.repeats;
            folded = true;
        }
    }
    if (!folded) {
        records_[size_t(slot)] = ThumbnailRecord{frame, now, 1, dark};
        thumbnailsWritten.fetch_add(1);
    }
    busy_.store(false);
    addSeconds(captureSeconds, double(platform::monotonicNanoseconds() - started) / 1e9);

    if (sentinel == nullptr || !sentinel->watchesBlack()) {
        if (dark) {
            screen.markBlack(now);
        } else {
            screen.markNotBlack();
        }
    }
}

}  // namespace BlackBox
