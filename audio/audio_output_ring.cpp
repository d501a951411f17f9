#include "audio/audio_output_ring.h"

#include <cstring>

#include "platform/env_switch.h"

namespace {
// Half a second of requests makes one trim period; a period whose smallest
// backlog was 60 ms or more is cut to 40 ms.
constexpr uint64_t kTrimPeriodFrames = 23'999;
constexpr uint64_t kTrimAbove = 2'881;
constexpr uint64_t kTrimTo = 1'920;
}  // namespace

uint32_t AudioFrameRing::copyOut(void* out, uint32_t frames) {
    const uint64_t read = read_.load(std::memory_order_relaxed);
    const uint64_t backlog = write_.load(std::memory_order_acquire) - read;
    const uint32_t m = uint32_t(backlog < frames ? backlog : frames);
    if (out != nullptr && m != 0) {
        const uint32_t slot = uint32_t(read & (kFrames - 1));
        const uint32_t first = m < kFrames - slot ? m : kFrames - slot;
        auto* dest = static_cast<uint32_t*>(out);
        std::memcpy(dest, frames_ + slot, size_t(first) * sizeof(uint32_t));
        std::memcpy(dest + first, frames_, size_t(m - first) * sizeof(uint32_t));
    }
    read_.store(read + m, std::memory_order_release);
    return m;
}

uint32_t AudioFrameRing::read(void* out, uint32_t frames) { return copyOut(out, frames); }

uint32_t AudioFrameRing::pullForDevice(void* out, uint32_t frames) {
    if (trim_) {
        const uint64_t backlog = available();
        if (backlog < smallestBacklog_) smallestBacklog_ = backlog;
        requested_ += frames;
        if (requested_ > kTrimPeriodFrames) {
            const uint64_t smallest = smallestBacklog_;
            smallestBacklog_ = kNoBacklogYet;
            requested_ = 0;
            if (smallest >= kTrimAbove) {
                // The consumer alone moves the read counter, and the backlog
                // only grows meanwhile, so the skip stays within it.
                read_.store(read_.load(std::memory_order_relaxed) + (smallest - kTrimTo), std::memory_order_release);
            }
        }
    }
    return copyOut(out, frames);
}

AudioFrameRing& AudioOutputRing::process() {
    static AudioFrameRing ring(!platform::envStartsWith("VEK_AUDIO_CODA", '0'));
    return ring;
}
