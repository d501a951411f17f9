#pragma once
// The state of keyboard, mouse and gamepad 0 as of one frame: a plain record
// that can be copied to other threads.

#include <array>
#include <bitset>

#include "platform/media_input_codes.h"

namespace media {

struct GamepadSnapshot {
    bool available = false;
    std::array<char, 128> name{};  // NUL-terminated; empty when not available
    std::bitset<pad::kButtonCount> down;
    std::bitset<pad::kButtonCount> pressed;  // went down in this frame
    std::array<float, pad::kAxisCount> axes{};
};

struct InputSnapshot {
    std::bitset<kKeyCount> keysDown;
    std::bitset<kKeyCount> keysPressed;  // went down in this frame
    std::bitset<mouse::kButtonCount> mouseDown;
    std::bitset<mouse::kButtonCount> mousePressed;
    // Movement since the previous frame, in pixels; raw motion while the
    // pointer is captured.
    float mouseDeltaX = 0.0f;
    float mouseDeltaY = 0.0f;
    // Wheel notches in this frame: Y positive away from the user, X to the right.
    float wheelX = 0.0f;
    float wheelY = 0.0f;
    bool cursorOnWindow = false;
    GamepadSnapshot gamepad;

    // Numbers out of range answer false (or 0 for an axis).
    bool isKeyDown(int key) const;
    bool wasKeyPressed(int key) const;
    bool isMouseButtonDown(int button) const;
    bool wasMouseButtonPressed(int button) const;
    bool isGamepadAvailable() const { return gamepad.available; }
    const char* gamepadName() const { return gamepad.name.data(); }
    bool isGamepadButtonDown(int button) const;
    bool wasGamepadButtonPressed(int button) const;
    float gamepadAxis(int axis) const;
};

}  // namespace media
