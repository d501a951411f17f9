#pragma once
// The table of the two pad ports and the override, each under its own lock;
// never both locks at once.

#include <array>
#include <cstdint>
#include <mutex>

#include "input/pad_state.h"

namespace ps2_stubs {

struct PadPortState {
    uint8_t open = 0;
    uint8_t analog = 0;
    uint8_t pressMode = 0;
    uint8_t overrideAtLastRead = 0;
    uint8_t backendAtLastRead = 0;
    uint8_t readOnce = 0;
    uint16_t buttonMask = 0xFFFF;
    uint32_t dmaAddress = 0;
    int32_t requestState = 0;
    int32_t pendingState = 0;  // reported once by scePadGetState; 0 for none
    uint16_t lastButtons = 0xFFFF;
    std::array<uint8_t, 4> lastSticks{0x80, 0x80, 0x80, 0x80};
    std::array<uint8_t, 32> lastFrame{};
    uint32_t readCount = 0;
    uint32_t lastReadAddress = 0;
};

struct PadPortTable {
    std::mutex lock;  // the pad-state lock
    std::array<PadPortState, 2> ports{};
};
PadPortTable& padPorts();

struct PadOverrideBox {
    std::mutex lock;  // the pad-override lock
    PadOverride state;
};
PadOverrideBox& padOverrideBox();

// Both ports back to their start-up state (takes the pad-state lock).
void resetPadPorts();

}  // namespace ps2_stubs
