#include "machine/run_loop_screenshot.h"

#include <cstdio>
#include <utility>

#include "platform/env_switch.h"
#include "platform/media_png.h"

namespace {
constexpr double kNanosPerSecond = 1e9;
constexpr size_t kFileNameChars = 512;
}  // namespace

ScreenshotSettings ScreenshotSettings::fromEnvironment() {
    ScreenshotSettings settings;
    if (const char* prefix = platform::envValue("VEK_FOTO")) settings.prefix = prefix;
    if (const char* period = platform::envValue("VEK_FOTO_OGNI")) {
        settings.periodSeconds = platform::parseDecimal(period).value_or(0.0);
    }
    settings.saveVram = platform::envExists("VEK_FOTO_VRAM");
    return settings;
}

Screenshots::Screenshots(ScreenshotSettings settings, platform::HostClock& clock, std::atomic<bool>& requested)
    : settings_(std::move(settings)), clock_(clock), requested_(requested) {}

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
    opaque_.assign(picture.begin(), picture.begin() + ptrdiff_t(bytes));
    for (size_t alpha = 3; alpha < bytes; alpha += 4) opaque_[alpha] = 255;
    ++counter_;
    char name[kFileNameChars];
    std::snprintf(name, sizeof(name), "%s_%02d.png", settings_.prefix.c_str(), counter_);
    const bool saved = media::writePngRgba(name, opaque_.data(), int(width), int(height));

    if (settings_.saveVram && gsMemory != nullptr) {
        char vramName[kFileNameChars];
        std::snprintf(vramName, sizeof(vramName), "%s_%02d.vram", settings_.prefix.c_str(), counter_);
        if (std::FILE* file = std::fopen(vramName, "wb")) {
            std::fwrite(gsMemory, 1, kVramBytes, file);
            std::fclose(file);
        }
    }
    std::printf("[vek] foto %s %dx%d fbp=0x%x: %s\n", name, int(width), int(height), frameBase,
                saved ? "salvata" : "ERRORE");
    std::fflush(stdout);
}
