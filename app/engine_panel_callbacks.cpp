/*
 * Bridges the runtime's callbacks to the panel, whose whole state comes in as the untyped user
 * pointer.
 */
#include "app/engine_panel_callbacks.h"

#include <cstdio>

#include "gs/host_window.h"
#include "machine/host_window_state.h"
#include "panel/engine_panel.h"

namespace EnginePanel {

void onAttach(PS2Runtime*, void* panelState) {
    EnginePanelState& state = *static_cast<EnginePanelState*>(panelState);
    // A window already present in the state is kept; the host window only fills a null one.
    if (state.window == nullptr) state.window = &hostWindowState().window;
    if (!state.imguiStarted) startImGui(state);
}

void onFrame(PS2Runtime* runtime, void* panelState) {
    EnginePanelState& state = *static_cast<EnginePanelState*>(panelState);
    // draw can change state.open, so the earlier value is what tells a toggle from an ordinary
    // frame.
    const bool wasOpen = state.open;
    draw(state, runtime);
    if (state.open == wasOpen) return;
    HostWindow::setEnginePanelOpen(state.open);
    std::printf("[vek] engine panel %s\n", state.open ? "opened" : "closed");
    std::fflush(stdout);
}

void onDetach(PS2Runtime*, void* panelState) {
    EnginePanelState& state = *static_cast<EnginePanelState*>(panelState);
    if (state.imguiStarted) stopImGui(state);
}

}  // namespace EnginePanel
