#pragma once
// The port's hotkeys (F4, F5, F8, F10, the digits and Ctrl): a key counts as
// held through the remote control while it is active, else through the
// keyboard state that the window published last. A hotkey acts on the call
// at which it becomes held.

#include "input/input_hooks.h"
#include "platform/media_published_input.h"

namespace hotkeys {

// For a key looked at on every game frame: a press that went down and up
// before this look (within one poll of the window, or between two looks)
// counts as held at this look, once.
inline bool keyHeld(int code) {
    const bool keyboard = media::publishedInput().takeKeyHeld(media::InputReader::hotkeys, code);
    // While the remote control holds the keys, the keyboard's presses are
    // spent all the same, so none of them acts once it lets go.
    if (input_hooks::remoteControlActive()) return input_hooks::remoteControlKeyHeld(code);
    return keyboard;
}

// For a key looked at only now and then (the free camera's flight keys): the
// state as it is, so that a press from before the first look does not count.
inline bool keyDown(int code) {
    if (input_hooks::remoteControlActive()) return input_hooks::remoteControlKeyHeld(code);
    return media::publishedInput().latest().isKeyDown(code);
}

// Whether a window publishes input (the game runs with its window).
inline bool windowPresent() { return media::publishedInput().publishCount() > 0; }

// True at the call where the key becomes held.
class KeyEdge {
public:
    bool pressedNow(bool held) {
        const bool pressed = held && !wasHeld_;
        wasHeld_ = held;
        return pressed;
    }

private:
    bool wasHeld_ = false;
};

}  // namespace hotkeys
