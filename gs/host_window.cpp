#include "gs/host_window.h"

#include <atomic>

#include "platform/media_window.h"

// The engine-panel flag is kept, and the full-screen toggle works on the game
// window (the native handle is its media::Window); the rest is inert until
// the window handling lands (there is no video-card child window to hide).

namespace HostWindow {
namespace {
std::atomic<bool> enginePanelOpen{false};
}

void setEnginePanelOpen(bool open) { enginePanelOpen.store(open); }

bool isEnginePanelOpen() { return enginePanelOpen.load(); }

void toggleBorderlessFullscreen(void* nativeWindow) {
    if (nativeWindow != nullptr) static_cast<media::Window*>(nativeWindow)->toggleBorderlessFullscreen();
}

void loadLauncherIcons(void*) {}

}  // namespace HostWindow
