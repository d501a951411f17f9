#pragma once
// What the input layer asks of the layers above it, installed by them at
// start-up: the diagnostics' remote control, which stands in for keyboard and
// mouse while it is active, and the port layer's clock of the last film skip.
// Until installed, the remote control is inactive and no film was skipped.

#include <cstdint>

namespace input_hooks {

struct RemoteControlHooks {
    bool (*isActive)() = nullptr;
    // An input code as the action map uses them (key code, or 4096 + mouse input).
    bool (*isKeyHeld)(int code) = nullptr;
};

// Installs (or, with empty members, removes) the remote control's answers.
void installRemoteControl(const RemoteControlHooks& hooks);
bool remoteControlActive();
bool remoteControlKeyHeld(int code);

// The steady-clock milliseconds of the last film skip, or -1 while none.
void installLastFilmSkipMs(int64_t (*lastFilmSkipMs)());
int64_t lastFilmSkipMs();

}  // namespace input_hooks
