#include "panel/engine_panel.h"

// Inert until the engine panel lands: the drawing layer is never started and
// the panel never opens.

namespace EnginePanel {

void startImGui(EnginePanelState&) {}

void stopImGui(EnginePanelState& state) { state.imguiStarted = false; }

void draw(EnginePanelState&, PS2Runtime*) {}

}  // namespace EnginePanel
