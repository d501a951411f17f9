#pragma once
// What the mouse look needs of the game window on the main thread: its
// state, the frame's input and the pointer capture. MediaPointerWindow is the
// game's media::Window; tests put a scripted window in its place.

#include "platform/media_input_snapshot.h"

namespace media {
class Window;
}

namespace MouseLook {

class PointerWindow {
public:
    virtual ~PointerWindow() = default;
    virtual bool isReady() const = 0;
    virtual bool isFocused() const = 0;
    virtual bool isMinimized() const = 0;
    // The input of this frame.
    virtual const media::InputSnapshot& input() const = 0;
    // Hides the pointer and holds it in the window (the movement becomes raw).
    virtual void disableCursor() = 0;
    virtual void enableCursor() = 0;
};

class MediaPointerWindow final : public PointerWindow {
public:
    explicit MediaPointerWindow(media::Window& window) : window_(window) {}
    bool isReady() const override;
    bool isFocused() const override;
    bool isMinimized() const override;
    const media::InputSnapshot& input() const override;
    void disableCursor() override;
    void enableCursor() override;

private:
    media::Window& window_;
};

}  // namespace MouseLook
