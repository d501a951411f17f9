#pragma once
// A game window for the mouse look that a test drives frame by frame.

#include "input/mouse_look.h"
#include "input/pointer_window.h"
#include "platform/media_input_codes.h"
#include "platform/media_input_snapshot.h"

namespace vektest {

class FakePointerWindow final : public MouseLook::PointerWindow {
public:
    bool ready = true;
    bool focused = true;
    bool minimized = false;
    bool cursorHidden = false;
    media::InputSnapshot frame;

    bool isReady() const override { return ready; }
    bool isFocused() const override { return focused; }
    bool isMinimized() const override { return minimized; }
    const media::InputSnapshot& input() const override { return frame; }
    void disableCursor() override { cursorHidden = true; }
    void enableCursor() override { cursorHidden = false; }

    // One window-loop turn with this input; the "pressed" marks and the
    // movement last one frame, as the window's do.
    void turn() {
        MouseLook::frameWindowUpdate(*this);
        frame.keysPressed.reset();
        frame.mousePressed.reset();
        frame.mouseDeltaX = frame.mouseDeltaY = 0;
        frame.wheelX = frame.wheelY = 0;
    }
    void pressMouse(int button) {
        frame.mouseDown.set(size_t(button));
        frame.mousePressed.set(size_t(button));
    }
    void releaseMouse(int button) { frame.mouseDown.reset(size_t(button)); }
    void pressKey(int key) {
        frame.keysDown.set(size_t(key));
        frame.keysPressed.set(size_t(key));
    }
    // Takes the pointer with a right click and lets the two frames after a
    // capture pass, so that the next movement counts.
    void capture() {
        frame.cursorOnWindow = true;
        pressMouse(media::mouse::Right);
        turn();
        releaseMouse(media::mouse::Right);
        turn();
        turn();
    }
    void move(float dx, float dy) {
        frame.mouseDeltaX = dx;
        frame.mouseDeltaY = dy;
        turn();
    }
};

}  // namespace vektest
