/*
 * Keeps one window state for the whole process, made on first use and never destroyed, and opens
 * the game window from it.
 */
#include "machine/host_window_state.h"

HostWindowState& hostWindowState() {
    static HostWindowState* const state = new HostWindowState;
    return *state;
}

bool openGameWindow(const char* title, int width, int height) {
    HostWindowState& state = hostWindowState();
    media::WindowOptions options;
    options.title = title != nullptr ? title : "";
    options.width = width;
    options.height = height;
    options.hidden = state.hidden;
    options.resizable = true;
    return state.window.open(options);
}
