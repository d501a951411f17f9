#pragma once
// Screenshots of the window loop (VEK_FOTO): "<prefix>_NN.png" of the
// picture being shown, on request of the remote control or every
// VEK_FOTO_OGNI seconds, and with VEK_FOTO_VRAM the GS local memory beside it.

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/host_clock.h"

struct ScreenshotSettings {
    std::string prefix;          // VEK_FOTO; empty takes no shots
    double periodSeconds = 5.0;  // VEK_FOTO_OGNI; 0 or less: only on request
    bool saveVram = false;       // VEK_FOTO_VRAM exists

    // Read once by the window loop.
    static ScreenshotSettings fromEnvironment();
};

class Screenshots {
public:
    static constexpr uint32_t kVramBytes = 0x400000;

    // requested is the flag that asks for one shot (the remote control's).
    Screenshots(ScreenshotSettings settings, platform::HostClock& clock, std::atomic<bool>& requested);

    // The screenshot step for a packed width x height RGBA picture about to be
    // shown; frameBase is printed with it, gsMemory (4 MB, may be null) is
    // saved beside it when asked. The first periodic shot falls one period
    // after the first picture; a due shot without a usable picture is dropped.
    void onPicture(const std::vector<uint8_t>& picture, uint32_t width, uint32_t height, uint32_t frameBase,
                   const uint8_t* gsMemory);

    int shotCount() const { return counter_; }
    // Whether any shot can be taken (a prefix is set): else onPicture does nothing.
    bool wantsPictures() const { return !settings_.prefix.empty(); }

private:
    ScreenshotSettings settings_;
    platform::HostClock& clock_;
    std::atomic<bool>& requested_;
    bool scheduled_ = false;
    int64_t nextShotNs_ = 0;
    int counter_ = 0;
    std::vector<uint8_t> opaque_;
};
