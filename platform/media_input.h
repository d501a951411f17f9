#pragma once
// The input of the current frame, gathered on the main thread from the
// window's events. The window feeds it; everyone else reads snapshot().

#include <bitset>
#include <string_view>

#include "platform/media_input_snapshot.h"

namespace media {

class Input {
public:
    // Starts a new frame: the "pressed" marks, the mouse movement and the
    // wheel of the last frame are cleared; what is held stays held.
    void beginFrame();

    // Numbers out of range are ignored. A key or button that goes down while
    // it is up is marked pressed for this frame, so a press and release within
    // one frame is still seen.
    void setKey(int key, bool down);
    void setMouseButton(int button, bool down);
    void addMouseMotion(float dx, float dy);
    void addWheel(float dx, float dy);
    void setCursorOnWindow(bool onWindow);
    // Lets go of every key and mouse button (the window lost the focus).
    void releaseAll();

    // Gamepad 0 as read this frame; "pressed" follows from the previous frame.
    void setGamepad(bool available, std::string_view name, const std::bitset<pad::kButtonCount>& down,
                    const std::array<float, pad::kAxisCount>& axes);

    const InputSnapshot& snapshot() const { return state_; }

private:
    InputSnapshot state_;
};

}  // namespace media
