/*
 * Answers questions about a snapshot by number, putting a range check in front of each bit or axis
 * lookup.
 */
#include "platform/media_input_snapshot.h"

namespace media {
namespace {

template <std::size_t Count>
bool test(const std::bitset<Count>& bits, int index) {
    // std::bitset::test throws past the end, so the range comes first: of 5 mouse buttons, 4 is
    // looked up and 5 answers false.
    return index >= 0 && static_cast<std::size_t>(index) < Count && bits.test(static_cast<std::size_t>(index));
}

}  // namespace

bool InputSnapshot::isKeyDown(int key) const { return test(keysDown, key); }
bool InputSnapshot::wasKeyPressed(int key) const { return test(keysPressed, key); }
bool InputSnapshot::isMouseButtonDown(int button) const { return test(mouseDown, button); }
bool InputSnapshot::wasMouseButtonPressed(int button) const { return test(mousePressed, button); }
bool InputSnapshot::isGamepadButtonDown(int button) const { return test(gamepad.down, button); }
bool InputSnapshot::wasGamepadButtonPressed(int button) const { return test(gamepad.pressed, button); }

float InputSnapshot::gamepadAxis(int axis) const {
    // The array's operator[] checks no bounds itself.
    if (axis < 0 || axis >= pad::kAxisCount) return 0.0f;
    return gamepad.axes[static_cast<std::size_t>(axis)];
}

}  // namespace media
