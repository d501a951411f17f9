#include "gs/host_window.h"

#include <atomic>

// The engine-panel flag is kept; the window operations are inert until the
// window handling lands (there is no video-card child window to hide).

namespace HostWindow {
namespace {
std::atomic<bool> enginePanelOpen{false};
}

void setEnginePanelOpen(bool open) { enginePanelOpen.store(open); }

bool isEnginePanelOpen() { return enginePanelOpen.load(); }

void toggleBorderlessFullscreen(void*) {}

void loadLauncherIcons(void*) {}

}  // namespace HostWindow
