/*
 * Keeps at most one SDL game controller open and translates its state to raylib's button and axis
 * numbers. openFirstAvailable picks the controller and remembers its instance id, which
 * onDeviceRemoved compares before closing it and searching again. Button and axis state is read
 * from SDL on request and not stored; with no controller open, both readings are all zero. The two
 * trigger buttons are derived from the axes.
 */
#include "platform/media_gamepad.h"

#include <SDL.h>

#include <algorithm>

namespace media {
namespace {

struct ButtonLink {
    int padButton;
    SDL_GameControllerButton sdlButton;
};

// raylib's face buttons are named by position: right face down is the
// bottom button (SDL's A), right face right the right one (SDL's B), and so on.
constexpr ButtonLink kButtons[] = {
    {pad::LeftFaceUp, SDL_CONTROLLER_BUTTON_DPAD_UP},
    {pad::LeftFaceRight, SDL_CONTROLLER_BUTTON_DPAD_RIGHT},
    {pad::LeftFaceDown, SDL_CONTROLLER_BUTTON_DPAD_DOWN},
    {pad::LeftFaceLeft, SDL_CONTROLLER_BUTTON_DPAD_LEFT},
    {pad::RightFaceUp, SDL_CONTROLLER_BUTTON_Y},
    {pad::RightFaceRight, SDL_CONTROLLER_BUTTON_B},
    {pad::RightFaceDown, SDL_CONTROLLER_BUTTON_A},
    {pad::RightFaceLeft, SDL_CONTROLLER_BUTTON_X},
    {pad::LeftTrigger1, SDL_CONTROLLER_BUTTON_LEFTSHOULDER},
    {pad::RightTrigger1, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER},
    {pad::MiddleLeft, SDL_CONTROLLER_BUTTON_BACK},
    {pad::Middle, SDL_CONTROLLER_BUTTON_GUIDE},
    {pad::MiddleRight, SDL_CONTROLLER_BUTTON_START},
    {pad::LeftThumb, SDL_CONTROLLER_BUTTON_LEFTSTICK},
    {pad::RightThumb, SDL_CONTROLLER_BUTTON_RIGHTSTICK},
};

// Indexed by pad axis number, so the order matters: axes() fills values[axis] from kAxes[axis],
// and buttonsDown() looks up pad::LeftTrigger in that result.
constexpr SDL_GameControllerAxis kAxes[pad::kAxisCount] = {
    SDL_CONTROLLER_AXIS_LEFTX,  SDL_CONTROLLER_AXIS_LEFTY,       SDL_CONTROLLER_AXIS_RIGHTX,
    SDL_CONTROLLER_AXIS_RIGHTY, SDL_CONTROLLER_AXIS_TRIGGERLEFT, SDL_CONTROLLER_AXIS_TRIGGERRIGHT,
};

float axisValue(SDL_GameController* controller, SDL_GameControllerAxis axis) {
    // SDL gives -32768..32767 for the sticks and 0..32767 for the triggers.
    const float value = static_cast<float>(SDL_GameControllerGetAxis(controller, axis)) / 32767.0f;
    // -32768 / 32767 is slightly below -1, so a stick pushed fully to that side needs the clamp.
    return std::clamp(value, -1.0f, 1.0f);
}

}  // namespace

Gamepad::~Gamepad() { close(); }

void Gamepad::openFirstAvailable() {
    if (controller_ != nullptr) return;
    for (int index = 0; index < SDL_NumJoysticks(); ++index) {
        if (!SDL_IsGameController(index)) continue;
        controller_ = SDL_GameControllerOpen(index);
        // A controller that fails to open does not end the search; the next index is tried.
        if (controller_ == nullptr) continue;
        // The index is only a position in the current device list and can shift as devices come
        // and go. The instance id stays with this controller while it is connected.
        instanceId_ = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(controller_));
        const char* name = SDL_GameControllerName(controller_);
        // SDL may have no name for the controller, and a std::string must not be built from null.
        name_ = name != nullptr ? name : "";
        return;
    }
}

void Gamepad::onDeviceRemoved(int instanceId) {
    if (controller_ == nullptr || instanceId != instanceId_) return;
    close();
    openFirstAvailable();
}

void Gamepad::close() {
    if (controller_ != nullptr) SDL_GameControllerClose(controller_);
    // Resetting the fields makes a second close() harmless, as when the destructor follows an
    // explicit one.
    controller_ = nullptr;
    instanceId_ = -1;
    name_.clear();
}

std::bitset<pad::kButtonCount> Gamepad::buttonsDown() const {
    std::bitset<pad::kButtonCount> down;
    if (controller_ == nullptr) return down;
    for (const ButtonLink& link : kButtons) {
        if (SDL_GameControllerGetButton(controller_, link.sdlButton) != 0) down.set(link.padButton);
    }
    const std::array<float, pad::kAxisCount> values = axes();
    // The comparison is strict: a trigger exactly at the threshold is not pressed.
    down.set(pad::LeftTrigger2, values[pad::LeftTrigger] > pad::kTriggerPressThreshold);
    down.set(pad::RightTrigger2, values[pad::RightTrigger] > pad::kTriggerPressThreshold);
    return down;
}

std::array<float, pad::kAxisCount> Gamepad::axes() const {
    std::array<float, pad::kAxisCount> values{};
    if (controller_ == nullptr) return values;
    for (int axis = 0; axis < pad::kAxisCount; ++axis) values[axis] = axisValue(controller_, kAxes[axis]);
    return values;
}

}  // namespace media
