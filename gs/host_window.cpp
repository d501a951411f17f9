#include "gs/host_window.h"

#include <SDL.h>

#include <atomic>
#include <cstdio>

#include "platform/media_window.h"
#include "platform/program_folder.h"

namespace HostWindow {
namespace {

constexpr uint32_t kChildSearchPeriod = 60;

std::atomic<bool> enginePanelOpen{false};
std::atomic<media::Window*> gameWindow{nullptr};
// Main thread only.
uint32_t childSearchCounter = 0;
uint32_t childSearches = 0;

// The window's place before it went full screen; restored when it leaves,
// since without a window manager nothing else puts it back.
struct SavedPlace {
    bool saved = false;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};
SavedPlace savedPlace;

media::Window* asWindow(void* nativeWindow) { return static_cast<media::Window*>(nativeWindow); }

// The hardware renderer's child window; there is none on this platform.
bool findChildWindow() {
    ++childSearches;
    return false;
}

}  // namespace

void setEnginePanelOpen(bool open) { enginePanelOpen.store(open); }

bool isEnginePanelOpen() { return enginePanelOpen.load(); }

void attachGameWindow(void* nativeWindow) { gameWindow.store(asWindow(nativeWindow)); }

void onFocusBack() {
    if (gameWindow.load() == nullptr) return;
    std::printf("[vek] focus back: picture drawn by the processor, nothing to restore\n");
    std::fflush(stdout);
}

void reportFocusLost() {
    // The host does not say which program is in front now.
    std::printf("[vek] focus lost: in front now %s \"%s\"\n", "another program", "");
    std::fflush(stdout);
}

void onRestoreFromMinimize() {
    media::Window* window = gameWindow.load();
    if (window == nullptr || window->isMinimized() || isEnginePanelOpen()) return;
    const uint32_t before = childSearchCounter++;
    if (before % kChildSearchPeriod != 0) return;
    findChildWindow();  // without a child window there is nothing to fit
}

uint32_t childSearchCount() { return childSearches; }

void toggleBorderlessFullscreen(void* nativeWindow) {
    if (nativeWindow == nullptr) return;
    media::Window* window = asWindow(nativeWindow);
    SDL_Window* sdl = window->sdlWindow();
    const bool entering = !window->isBorderlessFullscreen();
    if (entering && sdl != nullptr) {
        SDL_GetWindowPosition(sdl, &savedPlace.x, &savedPlace.y);
        SDL_GetWindowSize(sdl, &savedPlace.width, &savedPlace.height);
        savedPlace.saved = true;
    }
    window->toggleBorderlessFullscreen();
    if (!entering && !window->isBorderlessFullscreen() && savedPlace.saved && sdl != nullptr) {
        SDL_SetWindowSize(sdl, savedPlace.width, savedPlace.height);
        SDL_SetWindowPosition(sdl, savedPlace.x, savedPlace.y);
        savedPlace.saved = false;
    }
}

void loadLauncherIcons(void* nativeWindow) {
    const std::filesystem::path folder = platform::programFolder();
    if (folder.empty()) return;
    loadLauncherIconsFrom(nativeWindow, folder / kLauncherIconFile);
}

bool loadLauncherIconsFrom(void* nativeWindow, const std::filesystem::path& iconFile) {
    if (nativeWindow == nullptr) return false;
    return asWindow(nativeWindow)->setIconFromPng(iconFile);
}

}  // namespace HostWindow
