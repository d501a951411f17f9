/*
 * Gathers one frame's input into a single snapshot: beginFrame() clears the per-frame marks and
 * sums, then the setters and adders fill them. Presses are found by comparing a new state with the
 * held bits, so those must carry over from frame to frame.
 */
#include "platform/media_input.h"

#include <algorithm>

namespace media {

void Input::beginFrame() {
    state_.keysPressed.reset();
    state_.mousePressed.reset();
    state_.mouseDeltaX = state_.mouseDeltaY = 0.0f;
    state_.wheelX = state_.wheelY = 0.0f;
}

void Input::setKey(int key, bool down) {
    if (key < 0 || key >= kKeyCount) return;
    const auto index = static_cast<std::size_t>(key);
    // The old held bit is read before it is overwritten, so a repeated down event for a held key
    // marks no new press.
    if (down && !state_.keysDown.test(index)) state_.keysPressed.set(index);
    state_.keysDown.set(index, down);
}

void Input::setMouseButton(int button, bool down) {
    if (button < 0 || button >= mouse::kButtonCount) return;
    const auto index = static_cast<std::size_t>(button);
    if (down && !state_.mouseDown.test(index)) state_.mousePressed.set(index);
    state_.mouseDown.set(index, down);
}

void Input::addMouseMotion(float dx, float dy) {
    state_.mouseDeltaX += dx;
    state_.mouseDeltaY += dy;
}

void Input::addWheel(float dx, float dy) {
    state_.wheelX += dx;
    state_.wheelY += dy;
}

void Input::setCursorOnWindow(bool onWindow) { state_.cursorOnWindow = onWindow; }

void Input::releaseAll() {
    state_.keysDown.reset();
    state_.mouseDown.reset();
}

void Input::setGamepad(bool available, std::string_view name, const std::bitset<pad::kButtonCount>& down,
                       const std::array<float, pad::kAxisCount>& axes) {
    GamepadSnapshot& pad = state_.gamepad;
    pad.available = available;
    pad.name.fill('\0');
    // At most 127 characters fit; the fill above supplies the closing NUL.
    if (available) std::copy_n(name.begin(), std::min(name.size(), pad.name.size() - 1), pad.name.begin());
    const std::bitset<pad::kButtonCount> now = available ? down : std::bitset<pad::kButtonCount>{};
    // pad.down still holds the previous call's buttons: with 011 before and 110 now, pressed
    // becomes 100.
    pad.pressed = now & ~pad.down;
    pad.down = now;
    pad.axes = available ? axes : std::array<float, pad::kAxisCount>{};
}

}  // namespace media
