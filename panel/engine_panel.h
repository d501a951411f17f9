#pragma once
// The engine panel: the "Runtime Debugger" window (F12).

#include <cstdint>

class PS2Runtime;

// The panel's state, owned by the entry point and passed as the user data
// of the panel callbacks.
struct EnginePanelState {
    bool imguiStarted = false;
    bool open = true;
    bool showRegisters = true;           // the CPU tab shows registers and COP0
    uint32_t memoryAddress = 0x100000;   // first address of the Memory tab
    uint32_t memoryBytes = 0x100;        // bytes shown by the Memory tab
};

namespace EnginePanel {

// Starts the panel's drawing layer on the window once.
void startImGui(EnginePanelState& state);
// Stops it when it was started.
void stopImGui(EnginePanelState& state);
// Draws the panel for one frame (F12 opens and closes it) and updates open.
void draw(EnginePanelState& state, PS2Runtime* runtime);

}  // namespace EnginePanel
