#pragma once
// SoundClock: the 48 kHz stereo frames that the SPU2's tick has mixed since
// the process began. Frames given up as lost are not counted, and the count
// is never reset. The tick adds to it on the game thread; film pacing and the
// audio device's time-stretcher read it from their own threads.

#include <atomic>
#include <cstdint>

class SoundClock {
public:
    static constexpr uint32_t kFramesPerSecond = 48000;

    // Frames mixed so far.
    static uint64_t frames() { return count_.load(std::memory_order_acquire); }
    // Adds frames just mixed; only the SPU2's tick calls it.
    static void advance(uint64_t mixed) { count_.fetch_add(mixed, std::memory_order_acq_rel); }

private:
    static inline std::atomic<uint64_t> count_{0};
};
