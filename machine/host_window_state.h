#pragma once
// The game window and the audio device, one of each for the process. The
// entry point sets the hidden flag before any window exists;
// PS2Runtime::initialize opens both, the window loop drives the window on the
// main thread, and the runtime's destructor closes them. Built on first use
// and never destroyed, so that the immediate end finds them still in place.

#include "platform/media_audio_device.h"
#include "platform/media_window.h"

struct HostWindowState {
    // Set unless VEK_FINESTRA is exactly "1"; a hidden window stays hidden
    // unless the borderless full-screen toggle shows it.
    bool hidden = true;
    media::Window window;
    media::AudioDevice audio;
};

HostWindowState& hostWindowState();

// Opens the game window at width x height with the title, resizable, hidden
// when the hidden flag says so. False, with the window's error, when it could
// not be opened. (Without a display the window library draws off screen.)
bool openGameWindow(const char* title, int width, int height);
