#include "machine/run_loop_screenshot.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <utility>

#include "platform/env_switch.h"
#include "platform/host_thread.h"
#include "platform/media_png.h"

namespace {
constexpr double kNanosPerSecond = 1e9;
constexpr size_t kFileNameChars = 512;

// The first Screenshots alive (the window loop's), for an immediate end of
// the process; the lock keeps it from going while its shots are awaited.
std::mutex activeMutex;
Screenshots* active = nullptr;

std::string fileName(const std::string& prefix, int number, const char* extension) {
    char name[kFileNameChars];
    std::snprintf(name, sizeof(name), "%s_%02d.%s", prefix.c_str(), number, extension);
    return name;
}
}  // namespace

ScreenshotSettings ScreenshotSettings::fromEnvironment() {
    ScreenshotSettings settings;
    if (const char* prefix = platform::envValue("VEK_FOTO")) settings.prefix = prefix;
    if (const char* period = platform::envValue("VEK_FOTO_OGNI")) {
        const std::optional<double> seconds = platform::parseWholeDecimal(period);
        if (seconds && *seconds >= 0.0) {
            settings.periodSeconds = *seconds;
        } else {
            platform::reportSwitchValue("VEK_FOTO_OGNI", period, "not a number of seconds of 0 or more",
                                        "a screenshot every 5 s");
        }
    }
    settings.saveVram = platform::envExists("VEK_FOTO_VRAM");
    return settings;
}

Screenshots::Screenshots(ScreenshotSettings settings, platform::HostClock& clock, std::atomic<bool>& requested)
    : settings_(std::move(settings)), clock_(clock), requested_(requested) {
    const std::lock_guard<std::mutex> lock(activeMutex);
    if (active == nullptr) active = this;
}

Screenshots::~Screenshots() {
    {
        const std::lock_guard<std::mutex> lock(activeMutex);
        if (active == this) active = nullptr;
    }
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (writer_.joinable()) writer_.join();
}

void Screenshots::onPicture(const std::vector<uint8_t>& picture, uint32_t width, uint32_t height,
                            uint32_t frameBase, const uint8_t* gsMemory) {
    if (settings_.prefix.empty()) return;
    const int64_t now = clock_.nowNanoseconds();
    const int64_t period = int64_t(settings_.periodSeconds * kNanosPerSecond);
    const bool periodic = settings_.periodSeconds > 0.0;
    if (!scheduled_) {
        scheduled_ = true;
        nextShotNs_ = now + period;
    }
    const bool requested = requested_.exchange(false);
    if (!requested && !(periodic && now >= nextShotNs_)) return;
    const size_t bytes = size_t(width) * height * 4;
    if (width == 0 || height == 0 || picture.size() < bytes) return;
    nextShotNs_ = now + period;

    std::unique_lock<std::mutex> lock(mutex_);
    if (queue_.size() >= kMaxPendingShots) {
        lock.unlock();
        std::printf("[vek] foto dropped: %zu shots are still being written\n", kMaxPendingShots);
        std::fflush(stdout);
        return;
    }
    Shot shot;
    shot.number = ++counter_;
    shot.width = width;
    shot.height = height;
    shot.frameBase = frameBase;
    if (!spare_.empty()) {
        shot.pixels = std::move(spare_.back());
        spare_.pop_back();
    }
    lock.unlock();
    // The copy is all the window thread does: the writer encodes it.
    shot.pixels.assign(picture.begin(), picture.begin() + ptrdiff_t(bytes));
    for (size_t alpha = 3; alpha < bytes; alpha += 4) shot.pixels[alpha] = 255;
    if (settings_.saveVram && gsMemory != nullptr) shot.vram.assign(gsMemory, gsMemory + kVramBytes);
    lock.lock();
    queue_.push_back(std::move(shot));
    if (!writer_.joinable()) {
        writer_ = platform::HostThread([this] {
            platform::setCurrentThreadName("vek-foto");
            writerLoop();
        });
    }
    lock.unlock();
    wake_.notify_one();
}

void Screenshots::finishWriting() {
    std::unique_lock<std::mutex> lock(mutex_);
    idle_.wait(lock, [this] { return queue_.empty() && !writing_; });
}

bool Screenshots::finishPendingBeforeEnd(int64_t timeoutNs) {
    const std::lock_guard<std::mutex> activeLock(activeMutex);
    if (active == nullptr) return true;
    std::unique_lock<std::mutex> lock(active->mutex_);
    return active->idle_.wait_for(lock, std::chrono::nanoseconds(timeoutNs),
                                  [] { return active->queue_.empty() && !active->writing_; });
}

void Screenshots::writerLoop() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (queue_.empty()) return;  // stopping, with every shot written
        Shot shot = std::move(queue_.front());
        queue_.pop_front();
        writing_ = true;
        lock.unlock();
        write(shot);
        lock.lock();
        writing_ = false;
        if (spare_.size() < kMaxPendingShots) spare_.push_back(std::move(shot.pixels));
        if (queue_.empty()) idle_.notify_all();
    }
}

void Screenshots::write(const Shot& shot) const {
    const std::string name = fileName(settings_.prefix, shot.number, "png");
    std::string error;
    const bool saved = media::writePngRgba(name, shot.pixels.data(), int(shot.width), int(shot.height), 0, &error);
    if (saved) {
        std::printf("[vek] foto %s %dx%d fbp=0x%x: salvata\n", name.c_str(), int(shot.width), int(shot.height),
                    shot.frameBase);
    } else {
        std::printf("[vek] foto %s %dx%d fbp=0x%x: ERRORE: %s\n", name.c_str(), int(shot.width), int(shot.height),
                    shot.frameBase, error.c_str());
    }
    if (!shot.vram.empty()) {
        const std::string vramName = fileName(settings_.prefix, shot.number, "vram");
        std::string vramError;
        if (!media::writeFileBytes(vramName, shot.vram.data(), shot.vram.size(), &vramError)) {
            std::printf("[vek] foto %s: ERRORE: %s\n", vramName.c_str(), vramError.c_str());
        }
    }
    std::fflush(stdout);
}
