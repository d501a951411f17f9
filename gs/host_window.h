#pragma once
// HostWindow: the game window's focus, full-screen and icon handling, and
// the video-card child window of vek-gs.dll.

namespace HostWindow {

// Records whether the engine panel is open; hides the video-card child
// window while it is open and shows it again, not activated, when it closes.
void setEnginePanelOpen(bool open);
bool isEnginePanelOpen();
// Switches the window between borderless full screen on its monitor and its
// saved style and rectangle; both directions also show the window.
void toggleBorderlessFullscreen(void* nativeWindow);
// Gives the window the launcher's big and small icons.
void loadLauncherIcons(void* nativeWindow);

}  // namespace HostWindow
