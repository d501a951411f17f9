#pragma once
// Gamepad 0: the first game controller the window library knows, opened when
// it is plugged in and let go when it is pulled out. Main thread only.

#include <array>
#include <bitset>
#include <string>

#include "platform/media_input_codes.h"

struct _SDL_GameController;

namespace media {

class Gamepad {
public:
    Gamepad() = default;
    ~Gamepad();
    Gamepad(const Gamepad&) = delete;
    Gamepad& operator=(const Gamepad&) = delete;

    // Opens the first controller present, when none is open.
    void openFirstAvailable();
    // A controller went away: closes ours when it is the one (then looks for another).
    void onDeviceRemoved(int instanceId);
    void close();

    bool isAvailable() const { return controller_ != nullptr; }
    const std::string& name() const { return name_; }
    // The buttons by raylib number; LeftTrigger2 and RightTrigger2 come from
    // the analog triggers past pad::kTriggerPressThreshold.
    std::bitset<pad::kButtonCount> buttonsDown() const;
    std::array<float, pad::kAxisCount> axes() const;

private:
    _SDL_GameController* controller_ = nullptr;
    int instanceId_ = -1;
    std::string name_;
};

}  // namespace media
