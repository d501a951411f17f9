/*
 * Counts and times each shown frame and, at a limited rate, keeps a small RGB copy of it in a
 * ring. captureFrame shows the frame to the sentinel, decides whether a capture is due, then has
 * sample() write straight into the slot after the newest and judge it in the same pass. A sample
 * that folds only raises the newest record's repeat count, so the next capture uses its slot
 * again. The busy_ and frozen_ flags let another thread stop captures while frames go on being
 * counted.
 */
#include "diag/frame_capture.h"

#include <immintrin.h>

#include <algorithm>
#include <bit>
#include <cstring>

#include "platform/host_clock.h"

namespace BlackBox {

namespace {
constexpr double kNoPictureSeconds = 2.0;
// A sample is bright when R+G+B exceeds 60, and a picture is dark while at most one sample in 500
// is bright: of the 19200 samples of a 160x120 thumbnail, 38 bright ones still pass as dark and 39
// do not.
constexpr int kBrightSum = 60;
constexpr int kDarkOneIn = 500;
}  // namespace

void addSeconds(std::atomic<double>& total, double seconds) {
    // A failed exchange reloads seen with the current total, so a retry adds to the newest value
    // and no concurrent addition is lost.
    double seen = total.load();
    while (!total.compare_exchange_weak(seen, seen + seconds)) {
    }
}

// The ring needs two slots at least: with one, a sample would overwrite the very thumbnail it is
// compared with.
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
    // frozen_ is raised before busy_ is read, while captureFrame raises busy_ before it reads
    // frozen_, so at least one side sees the other.
    frozen_.store(true);
    for (int i = 0; i < 200 && busy_.load(); ++i) platform::sleepNanoseconds(1'000'000);
}

void FrameCapture::computeOffsets(int width, int height) {
    sampledWidth_ = width;
    sampledHeight_ = height;
    // Takes the middle of each cell: 640 pixels onto 160 columns gives pixels 2, 6, 10 and so on,
    // hence byte offsets 8, 24, 40.
    for (int32_t i = 0; i < width_; ++i) columnOffsets_[size_t(i)] = (width * (2 * i + 1) / (2 * width_)) * 4;
    for (int32_t j = 0; j < height_; ++j) {
        rowOffsets_[size_t(j)] = (height * (2 * j + 1) / (2 * height_)) * width * 4;
    }
}

FrameCapture::Sampled FrameCapture::sample(const uint8_t* rgba, int32_t slot, const uint8_t* newest) {
    uint8_t* out = pixels_.data() + size_t(slot) * thumbnailBytes_;
    // Byte stores may alias the members, so everything the loops read is local.
    const int32_t* const columns = columnOffsets_.data();
    const int32_t* const rows = rowOffsets_.data();
    const int32_t width = width_;
    const int32_t height = height_;
    const size_t rowBytes = size_t(width) * 3;
    int32_t bright = 0;
    bool differs = false;
    for (int32_t j = 0; j < height; ++j) {
        const uint8_t* row = rgba + rows[j];
        // Four samples at a time: their RGBX words gathered into one vector,
        // the brightness test on all four, and the RGB bytes packed into 12
        // of 16 stored bytes whose last 4 the next store overwrites. The
        // vector loop leaves at least two samples, so nothing is written
        // past the row's last sample.
        int32_t i = 0;
        for (; i + 6 <= width; i += 4) {
            uint32_t words[4];
            for (int k = 0; k < 4; ++k) std::memcpy(&words[k], row + columns[i + k], 4);
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(words));
            // Clears the fourth byte, so that only R, G and B enter the sum.
            const __m128i rgb = _mm_and_si128(v, _mm_set1_epi32(0x00FFFFFF));
            const __m128i sums = _mm_madd_epi16(_mm_maddubs_epi16(rgb, _mm_set1_epi8(1)), _mm_set1_epi16(1));
            const int brightMask = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpgt_epi32(sums, _mm_set1_epi32(kBrightSum))));
            bright += std::popcount(unsigned(brightMask));
            const __m128i packed =
                _mm_shuffle_epi8(v, _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out), packed);
            out += 12;
        }
        // One 4-byte load and store per further sample; the store's fourth
        // byte is overwritten by the next sample, and the row's last stores 3.
        for (; i + 1 < width; ++i) {
            uint32_t rgbx;
            std::memcpy(&rgbx, row + columns[i], 4);
            std::memcpy(out, &rgbx, 4);
            bright += int((rgbx & 0xFF) + ((rgbx >> 8) & 0xFF) + ((rgbx >> 16) & 0xFF)) > kBrightSum;
            out += 3;
        }
        const uint8_t* last = row + columns[width - 1];
        std::memcpy(out, last, 3);
        bright += int(last[0]) + last[1] + last[2] > kBrightSum;
        out += 3;
        // The fold test rides along, one thumbnail row at a time while it is
        // still in the cache.
        if (newest != nullptr && !differs) differs = std::memcmp(out - rowBytes, newest + size_t(j) * rowBytes, rowBytes) != 0;
    }
    return {int64_t(bright) * kDarkOneIn <= int64_t(width) * height, newest != nullptr && !differs};
}

void FrameCapture::captureFrame(const uint8_t* rgba, int width, int height, double now, FrameWatcher* sentinel) {
    const uint64_t frame = framesShown.fetch_add(1) + 1;
    if (frame > 1) {
        const float gap = float(now - lastFrameTime.load());
        if (gap > longestFrameGap.load()) longestFrameGap.store(gap);
    }
    lastFrameTime.store(now);

    if (rgba == nullptr || width < 1 || height < 1) {
        // A shorter run of frames without a picture leaves the black state as it was.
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
        // Stepping from the planned time keeps the rate: at 10 a second, a capture planned for
        // 1.00 and taken at 1.03 leaves the next at 1.10. One taken at 1.25 would leave it in the
        // past, so the plan restarts at 1.35.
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
    // With 4 slots and 5 thumbnails written, the newest is in slot 0 and this sample goes into
    // slot 1.
    const int32_t slot = int32_t(written % uint64_t(imagesInRam_));
    const int32_t newest = written > 0 ? int32_t((written - 1) % uint64_t(imagesInRam_)) : -1;
    const Sampled sampled = sample(rgba, slot, newest >= 0 ? thumbnail(newest) : nullptr);
    const bool dark = sampled.dark;
    bool folded = false;
    if (newest >= 0) {
        ThumbnailRecord& last = records_[size_t(newest)];
        // Two dark pictures in a row fold even when their pixels differ.
        if ((dark && last.dark) || sampled.equalToNewest) {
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

    // A sentinel that watches for black sets the screen state itself, so the capture leaves it
    // alone.
    if (sentinel == nullptr || !sentinel->watchesBlack()) {
        if (dark) {
            screen.markBlack(now);
        } else {
            screen.markNotBlack();
        }
    }
}

}  // namespace BlackBox
