#pragma once
// The stream record of the CD handlers: a drive that delivers sectors at the
// rate of its spindle setting, counted in vertical blanks, into a buffer of
// fixed size. Arrivals are worked out lazily from the vsync count.

#include <cstdint>

namespace ps2_stubs {

inline constexpr uint32_t kCdDefaultStreamRate = 2700;  // sectors per second

struct CdStreamState {
    bool active = false;
    bool paused = false;               // no sector arrives while set
    uint32_t bufferSectors = 64;
    uint32_t sectorsPerBank = 16;      // the unit a non-blocking read takes
    uint32_t rate = kCdDefaultStreamRate;
    uint64_t produced = 0;             // arrived since the last seek
    uint64_t consumed = 0;             // delivered since the last seek
    uint64_t rateRemainder = 0;        // carried fraction, in 1/60,000 sector
    uint64_t lastVsync = 0;            // vsync count of the last arrival update
    uint32_t stReadLogCount = 0;       // read lines since the last start; kept by resets

    // Every field but stReadLogCount back to its initial value (sceCdInit).
    void resetToDefaults() {
        const uint32_t logCount = stReadLogCount;
        *this = CdStreamState{};
        stReadLogCount = logCount;
    }
    uint64_t buffered() const { return produced - consumed; }
};

}  // namespace ps2_stubs
