#pragma once
// The pad state that the rest of the system reads or forces: the port layer's
// override, the read counter the diagnostics use as a clock, and the copy of
// both ports that the engine panel and the black box show.

#include <array>
#include <atomic>
#include <cstdint>

// Successful reads of port 0; any thread may read it.
extern std::atomic<uint64_t> padReadCount;

namespace ps2_stubs {

// The state forced on both ports while `on`: the buttons active low, the
// sticks in frame order (right X, right Y, left X, left Y).
struct PadOverride {
    uint8_t on = 0;
    uint16_t buttons = 0xFFFF;
    std::array<uint8_t, 4> sticks{0x80, 0x80, 0x80, 0x80};
};

// Turns the override on with these values (game thread).
void setPadOverride(uint16_t buttons, uint8_t leftX, uint8_t leftY, uint8_t rightX, uint8_t rightY);
// Turns it off and back to an idle pad.
void clearPadOverride();

// One port as of its last read.
struct PadPortImage {
    uint8_t open = 0;
    uint8_t analog = 0;
    uint8_t pressMode = 0;
    uint8_t overrideAtLastRead = 0;
    uint8_t backendAtLastRead = 0;
    uint8_t readOnce = 0;
    uint16_t buttonMask = 0xFFFF;
    uint16_t lastButtons = 0xFFFF;
    uint32_t dmaAddress = 0;
    int32_t requestState = 0;
    uint32_t readCount = 0;
    uint32_t lastReadAddress = 0;
    std::array<uint8_t, 4> lastSticks{0x80, 0x80, 0x80, 0x80};
    std::array<uint8_t, 32> lastFrame{};
};

struct PadDebugSnapshot {
    uint8_t overrideOn = 0;
    uint16_t overrideButtons = 0xFFFF;
    std::array<uint8_t, 4> overrideSticks{0x80, 0x80, 0x80, 0x80};
    int32_t readLogCount = 0;  // no read log is kept
    std::array<PadPortImage, 2> ports{};
};

// Fills the record (the override, then both ports; the two locks one after
// the other) and returns it. Any thread.
PadDebugSnapshot& padDebugSnapshot(PadDebugSnapshot& snapshot);

}  // namespace ps2_stubs
