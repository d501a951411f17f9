#pragma once
// The engine panel's three callbacks, registered with
// PS2Runtime::setAttachHooks when VEK_DEBUG_PANEL starts with "1". Their user
// data is the entry point's EnginePanelState.

class PS2Runtime;

namespace EnginePanel {

// Starts the panel's drawing layer once.
void onAttach(PS2Runtime* runtime, void* panelState);
// Draws the panel; when it opened or closed, tells the window and prints
// "[vek] engine panel opened" or "... closed".
void onFrame(PS2Runtime* runtime, void* panelState);
// Stops the drawing layer when it was started.
void onDetach(PS2Runtime* runtime, void* panelState);

}  // namespace EnginePanel
