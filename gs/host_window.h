#pragma once
// HostWindow: the game window's focus, full-screen and icon handling. The
// native handle is the game's media::Window. The hardware renderer's child
// window has no counterpart on this platform: its picture, when there is
// one, is never a separate window, so every call that would keep that child
// visible finds none and the picture counts as drawn by the processor.

#include <cstdint>
#include <filesystem>

namespace HostWindow {

// The file beside the program whose picture stands for the launcher's icons.
inline constexpr const char* kLauncherIconFile = "Kestrava.png";

// Records whether the engine panel is open.
void setEnginePanelOpen(bool open);
bool isEnginePanelOpen();
// The game window, once it is open (null: none).
void attachGameWindow(void* nativeWindow);
// The input layer's per-frame window update: focus came back, focus was
// lost, and the fitting of the child window after a minimise.
void onFocusBack();
void reportFocusLost();
void onRestoreFromMinimize();
// Switches the window between borderless full screen on its display and its
// earlier size; both directions also show the window. Nothing for null.
void toggleBorderlessFullscreen(void* nativeWindow);
// Gives the window the icon of Kestrava.png in the program's folder, or of
// the given file; the window keeps its icons when the file cannot be read.
void loadLauncherIcons(void* nativeWindow);
bool loadLauncherIconsFrom(void* nativeWindow, const std::filesystem::path& iconFile);
// Child-window searches made by onRestoreFromMinimize (one every 60th call).
uint32_t childSearchCount();

}  // namespace HostWindow
