#pragma once
// The GIF stream dumps. VEK_GIFDUMP = N prints N tags (with up to 24 data
// words each) from the first tag seen VEK_GIFDUMP_DA seconds after the first
// tag of all; VEK_IMGDUMP = prefix writes the data of up to 8 IMAGE tags of at
// least 1,024 bytes to "<prefix>_<n>.bin" once VEK_GIFDUMP_DA seconds have
// passed since the first IMAGE tag (a file that cannot be written is named).
// The switches are read once per process.

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

#include "gs/gif_tag.h"

class GifDump {
public:
    using Clock = uint64_t (*)();  // monotonic nanoseconds

    struct Settings {
        uint64_t tagCount = 0;   // VEK_GIFDUMP
        double delaySeconds = 0; // VEK_GIFDUMP_DA
        std::string imagePrefix; // VEK_IMGDUMP; empty = off
    };

    static constexpr uint32_t kMaxDataWords = 24;
    static constexpr uint32_t kMinImageBytes = 1024;
    static constexpr uint32_t kMaxImageFiles = 8;

    // The process-wide dump, configured from the environment.
    static GifDump& instance();
    // VEK_GIFDUMP_DA, which the DMA tag dump shares: seconds, 0 or more; 0
    // when unset, or when refused (which is named once).
    static double delayFromSwitch();

    GifDump(const Settings& settings, Clock clock, std::FILE* out);

    bool tagsOn() const { return settings_.tagCount != 0; }
    bool imagesOn() const { return !settings_.imagePrefix.empty(); }

    // One parsed tag (number counted from 1) at offset within a packet of
    // size bytes; fbp is the frame base of the context in force.
    void onTag(uint64_t tagNumber, const GifTag& tag, const uint8_t* packet, uint32_t offset, uint32_t size,
               uint32_t fbp);
    // The data of one IMAGE tag.
    void onImage(const uint8_t* data, uint32_t size);

private:
    bool delayPassed(uint64_t& since, uint64_t now) const;

    const Settings settings_;
    const Clock clock_;
    std::FILE* const out_;
    std::mutex mutex_;
    uint64_t firstTagNs_ = 0;  // 0 = no tag seen yet
    uint64_t startTag_ = 0;    // 0 = the window has not started
    uint64_t firstImageNs_ = 0;
    uint32_t imagesWritten_ = 0;
};
