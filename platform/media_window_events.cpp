// The window's events, read once per frame at the frame's end: close
// requests, pointer presence, keyboard, mouse and gamepad 0.

#include <SDL.h>

#include "platform/media_published_input.h"
#include "platform/media_scancode_map.h"
#include "platform/media_window.h"

namespace media {
namespace {

// The result is -1 for a button outside these five, and handleEvent() passes that value on to
// setMouseButton() as it is.
int mouseButtonFromSdl(Uint8 button) {
    switch (button) {
        case SDL_BUTTON_LEFT: return mouse::Left;
        case SDL_BUTTON_RIGHT: return mouse::Right;
        case SDL_BUTTON_MIDDLE: return mouse::Middle;
        case SDL_BUTTON_X1: return mouse::Side;
        case SDL_BUTTON_X2: return mouse::Extra;
        default: return -1;
    }
}

}  // namespace

// Starts the input's new frame, drains SDL's queue into it, adds the gamepad's state and publishes
// the result. beginFrame() has to come first, since the events read here belong to the new frame.
void Window::pollEvents() {
    input_.beginFrame();
    SDL_Event event;
    while (SDL_PollEvent(&event) != 0) {
        // The hook only watches: it returns nothing, so the window handles the event as well.
        if (eventHook_) eventHook_(event);
        handleEvent(event);
    }
    // Buttons and axes are not taken from events but read here, after the loop, so that a gamepad
    // plugged in or removed in this batch is already accounted for.
    input_.setGamepad(gamepad_.isAvailable(), gamepad_.name(), gamepad_.buttonsDown(), gamepad_.axes());
    // Published last, so that other threads get the finished frame and not one with half its
    // events.
    publishedInput().publish(input_.snapshot());
}

void Window::handleEvent(const SDL_Event& event) {
    switch (event.type) {
        case SDL_QUIT:
            // Only a request: the window stays open, and the flag stays set until close().
            closeRequested_ = true;
            break;
        case SDL_WINDOWEVENT:
            switch (event.window.event) {
                case SDL_WINDOWEVENT_CLOSE: closeRequested_ = true; break;
                case SDL_WINDOWEVENT_ENTER: input_.setCursorOnWindow(true); break;
                case SDL_WINDOWEVENT_LEAVE: input_.setCursorOnWindow(false); break;
                // No key stays held while another window has the keyboard.
                case SDL_WINDOWEVENT_FOCUS_LOST: input_.releaseAll(); break;
                default: break;
            }
            break;
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            // Held keys repeat; only the first press counts. Keys without a
            // number are dropped.
            if (event.key.repeat == 0) {
                const int key = keyFromScancode(event.key.keysym.scancode);
                if (key != 0) input_.setKey(key, event.type == SDL_KEYDOWN);
            }
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            input_.setMouseButton(mouseButtonFromSdl(event.button.button), event.type == SDL_MOUSEBUTTONDOWN);
            break;
        case SDL_MOUSEMOTION:
            // These are steps since the previous motion event, not positions, so they keep coming
            // while the captured pointer stands still.
            input_.addMouseMotion(static_cast<float>(event.motion.xrel), static_cast<float>(event.motion.yrel));
            break;
        case SDL_MOUSEWHEEL: {
            // With flipped ("natural") scrolling SDL reports the opposite sign; a flipped -1.0
            // becomes 1.0 here, so both settings mean the same direction.
            const float flip = event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1.0f : 1.0f;
            input_.addWheel(event.wheel.preciseX * flip, event.wheel.preciseY * flip);
            break;
        }
        case SDL_CONTROLLERDEVICEADDED:
            // SDL also sends this for controllers connected at startup, so it can follow the call
            // that open() made itself.
            gamepad_.openFirstAvailable();
            break;
        case SDL_CONTROLLERDEVICEREMOVED:
            // On removal, which is the controller's instance id, whereas the added event carries a
            // device index; the two are not interchangeable.
            gamepad_.onDeviceRemoved(event.cdevice.which);
            break;
        default:
            break;
    }
}

}  // namespace media
