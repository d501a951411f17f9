// The host's state as a pad: gamepad buttons and sticks, then keys and mouse
// inputs (or the remote control), then the toggle.

#include <algorithm>
#include <cmath>

#include "input/input_hooks.h"
#include "input/input_map.h"
#include "platform/media_input_snapshot.h"

namespace {

// v in -1..1 as a stick byte: v * 127 + 128, truncated, saturated.
uint8_t stickByte(float v) {
    const float scaled = std::trunc(v * 127.0f + 128.0f);
    if (!(scaled >= 0.0f)) return 0;
    return scaled >= 255.0f ? 255 : uint8_t(scaled);
}

// A key-driven stick byte: full for f >= 1, else -+f * 127 + 128 rounded
// half away from zero.
uint8_t keyStickByte(bool negative, float f) {
    if (f >= 1.0f) return negative ? 0x00 : 0xFF;
    return uint8_t(std::lround((negative ? -f : f) * 127.0f + 128.0f));
}

// Only when exactly one of the two directions holds.
void pushStick(uint8_t& byte, bool negative, bool positive, float f) {
    if (negative != positive) byte = keyStickByte(negative, f);
}

}  // namespace

bool InputMap::actionHeld(const media::InputSnapshot& host, uint32_t mouseInputs, int action, bool remote) const {
    for (int code : keys_[action]) {
        bool held;
        if (remote) {
            held = input_hooks::remoteControlKeyHeld(code);
        } else if (code < kMouseCodeBase) {
            held = host.isKeyDown(code);
        } else {
            held = ((mouseInputs >> (code - kMouseCodeBase)) & 1u) != 0;
        }
        if (held) return true;
    }
    return false;
}

void InputMap::readPadFromHost(const media::InputSnapshot& host, uint32_t mouseInputs, bool gamepadAvailable,
                               int gamepad, uint16_t& word, uint8_t* frame) {
    (void)gamepad;  // the snapshot carries gamepad 0 only
    const auto& table = actions();
    if (gamepadAvailable) {
        for (int i = 0; i < kPadButtonActions; ++i) {
            if (padButton_[i] < 0 || !host.isGamepadButtonDown(padButton_[i])) continue;
            int pressed = i;
            if (swapCrossCircle_ && i == cross) pressed = circle;
            if (swapCrossCircle_ && i == circle) pressed = cross;
            word &= uint16_t(~table[pressed].bit);
        }
        float x = host.gamepadAxis(0);
        float y = host.gamepadAxis(1);
        const float m = std::max(std::fabs(x), std::fabs(y));
        if (m > 0.0001f) {
            // The round gate of a host stick stretched to the PS2 stick's square.
            const float stretch = std::sqrt(x * x + y * y) / m;
            x = std::clamp(x * stretch, -1.0f, 1.0f);
            y = std::clamp(y * stretch, -1.0f, 1.0f);
        }
        frame[4] = stickByte(host.gamepadAxis(2) * invertX_);
        frame[5] = stickByte(host.gamepadAxis(3) * invertY_);
        frame[6] = stickByte(x);
        frame[7] = stickByte(y);
    }

    const bool remote = input_hooks::remoteControlActive();
    std::array<bool, kActionCount> held{};
    for (int i = 0; i < kActionCount; ++i) {
        held[i] = actionHeld(host, mouseInputs, i, remote);
        if (held[i] && i < kPadButtonActions) word &= uint16_t(~table[i].bit);
    }

    const float f = held[walk] ? walkStick_ : 1.0f;
    pushStick(frame[6], held[move_left] || held[left], held[move_right] || held[right], f);
    pushStick(frame[7], held[move_up] || held[up], held[move_down] || held[down], f);
    pushStick(frame[4], held[camera_left], held[camera_right], 1.0f);
    pushStick(frame[5], held[camera_up], held[camera_down], 1.0f);

    if (toggleMask_ == 0) {
        toggleWasPressed_ = toggleLatched_ = false;
        return;
    }
    const bool pressed = (word & toggleMask_) == 0;
    if (pressed && !toggleWasPressed_) toggleLatched_ = !toggleLatched_;
    toggleWasPressed_ = pressed;
    if (toggleLatched_) {
        word &= uint16_t(~toggleMask_);
    } else {
        word |= toggleMask_;
    }
}
