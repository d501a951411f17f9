// The pad port table, the override and the snapshot of both.

#include "input/pad_ports.h"

std::atomic<uint64_t> padReadCount{0};

namespace ps2_stubs {

// The table is built at the first call, which C++ makes thread-safe, so it can also be used while
// other globals are still being set up. Its fields still need table.lock.
PadPortTable& padPorts() {
    static PadPortTable table;
    return table;
}

PadOverrideBox& padOverrideBox() {
    static PadOverrideBox box;
    return box;
}

// Only the port table goes back to its defaults; the override and padReadCount keep their values.
void resetPadPorts() {
    PadPortTable& table = padPorts();
    std::lock_guard<std::mutex> hold(table.lock);
    table.ports.fill(PadPortState{});
}

void setPadOverride(uint16_t buttons, uint8_t leftX, uint8_t leftY, uint8_t rightX, uint8_t rightY) {
    PadOverrideBox& box = padOverrideBox();
    std::lock_guard<std::mutex> hold(box.lock);
    box.state.on = 1;
    box.state.buttons = buttons;
    // The arguments come left stick first, but the array is in frame order, right stick first. A
    // leftX of 0x00 with the rest at 0x80 is stored as 0x80, 0x80, 0x00, 0x80.
    box.state.sticks = {rightX, rightY, leftX, leftY};
}

void clearPadOverride() {
    PadOverrideBox& box = padOverrideBox();
    std::lock_guard<std::mutex> hold(box.lock);
    box.state = PadOverride{};
}

// The inner block releases the override lock before the port lock is taken. The two are never held
// together, so no lock order arises, but the override and the ports may come from slightly
// different moments.
PadDebugSnapshot& padDebugSnapshot(PadDebugSnapshot& snapshot) {
    {
        PadOverrideBox& box = padOverrideBox();
        std::lock_guard<std::mutex> hold(box.lock);
        snapshot.overrideOn = box.state.on;
        snapshot.overrideButtons = box.state.buttons;
        snapshot.overrideSticks = box.state.sticks;
    }
    snapshot.readLogCount = 0;
    PadPortTable& table = padPorts();
    std::lock_guard<std::mutex> hold(table.lock);
    for (size_t i = 0; i < table.ports.size(); ++i) {
        const PadPortState& port = table.ports[i];
        PadPortImage& image = snapshot.ports[i];
        image.open = port.open;
        image.analog = port.analog;
        image.pressMode = port.pressMode;
        image.overrideAtLastRead = port.overrideAtLastRead;
        image.backendAtLastRead = port.backendAtLastRead;
        image.readOnce = port.readOnce;
        image.buttonMask = port.buttonMask;
        image.lastButtons = port.lastButtons;
        image.dmaAddress = port.dmaAddress;
        image.requestState = port.requestState;
        image.readCount = port.readCount;
        image.lastReadAddress = port.lastReadAddress;
        image.lastSticks = port.lastSticks;
        image.lastFrame = port.lastFrame;
    }
    return snapshot;
}

}  // namespace ps2_stubs
