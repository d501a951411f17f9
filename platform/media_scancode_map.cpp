/*
 * Turns SDL scancodes into the program's key numbers: runs that are consecutive on both sides are
 * shifted by arithmetic, and the rest go through a switch. Scancodes name positions, not letters,
 * so on a French AZERTY keyboard the key that types A arrives as key::Q.
 */
#include "platform/media_scancode_map.h"

#include <SDL.h>

#include "platform/media_input_codes.h"

namespace media {

int keyFromScancode(int scancode) {
    // Both sides run from A to Z without gaps: the scancode of D is 3 past that of A, giving 65 +
    // 3 = 68.
    if (scancode >= SDL_SCANCODE_A && scancode <= SDL_SCANCODE_Z) return key::A + (scancode - SDL_SCANCODE_A);
    // SDL orders the digit row 1 to 9 then 0, like the keyboard.
    if (scancode >= SDL_SCANCODE_1 && scancode <= SDL_SCANCODE_9) return key::Digit1 + (scancode - SDL_SCANCODE_1);
    // SDL numbers F13 and above in a separate block, so they do not pass here and end at the
    // default.
    if (scancode >= SDL_SCANCODE_F1 && scancode <= SDL_SCANCODE_F12) return key::F1 + (scancode - SDL_SCANCODE_F1);
    // The keypad has the same order as the digit row, with 0 after 9, so Kp0 is left to the
    // switch.
    if (scancode >= SDL_SCANCODE_KP_1 && scancode <= SDL_SCANCODE_KP_9) {
        return key::Kp1 + (scancode - SDL_SCANCODE_KP_1);
    }
    switch (scancode) {
        case SDL_SCANCODE_0: return key::Digit0;
        case SDL_SCANCODE_RETURN: return key::Enter;
        case SDL_SCANCODE_ESCAPE: return key::Escape;
        case SDL_SCANCODE_BACKSPACE: return key::Backspace;
        case SDL_SCANCODE_TAB: return key::Tab;
        case SDL_SCANCODE_SPACE: return key::Space;
        case SDL_SCANCODE_MINUS: return key::Minus;
        case SDL_SCANCODE_EQUALS: return key::Equal;
        case SDL_SCANCODE_LEFTBRACKET: return key::LeftBracket;
        case SDL_SCANCODE_RIGHTBRACKET: return key::RightBracket;
        case SDL_SCANCODE_BACKSLASH: return key::Backslash;
        // The ISO key left of Enter sits where the US backslash is.
        case SDL_SCANCODE_NONUSHASH: return key::Backslash;
        case SDL_SCANCODE_SEMICOLON: return key::Semicolon;
        case SDL_SCANCODE_APOSTROPHE: return key::Apostrophe;
        case SDL_SCANCODE_GRAVE: return key::Grave;
        case SDL_SCANCODE_COMMA: return key::Comma;
        case SDL_SCANCODE_PERIOD: return key::Period;
        case SDL_SCANCODE_SLASH: return key::Slash;
        case SDL_SCANCODE_NONUSBACKSLASH: return key::World2;
        case SDL_SCANCODE_CAPSLOCK: return key::CapsLock;
        case SDL_SCANCODE_SCROLLLOCK: return key::ScrollLock;
        // SDL has one scancode for Num Lock and the Clear key that Mac keypads have in its place.
        case SDL_SCANCODE_NUMLOCKCLEAR: return key::NumLock;
        case SDL_SCANCODE_PRINTSCREEN: return key::PrintScreen;
        case SDL_SCANCODE_PAUSE: return key::Pause;
        case SDL_SCANCODE_INSERT: return key::Insert;
        case SDL_SCANCODE_DELETE: return key::Delete;
        case SDL_SCANCODE_HOME: return key::Home;
        case SDL_SCANCODE_END: return key::End;
        case SDL_SCANCODE_PAGEUP: return key::PageUp;
        case SDL_SCANCODE_PAGEDOWN: return key::PageDown;
        case SDL_SCANCODE_RIGHT: return key::Right;
        case SDL_SCANCODE_LEFT: return key::Left;
        case SDL_SCANCODE_DOWN: return key::Down;
        case SDL_SCANCODE_UP: return key::Up;
        case SDL_SCANCODE_KP_0: return key::Kp0;
        case SDL_SCANCODE_KP_PERIOD: return key::KpDecimal;
        case SDL_SCANCODE_KP_DIVIDE: return key::KpDivide;
        case SDL_SCANCODE_KP_MULTIPLY: return key::KpMultiply;
        case SDL_SCANCODE_KP_MINUS: return key::KpSubtract;
        case SDL_SCANCODE_KP_PLUS: return key::KpAdd;
        // The keypad's Enter keeps its own number, so a binding to key::Enter does not react to
        // it.
        case SDL_SCANCODE_KP_ENTER: return key::KpEnter;
        case SDL_SCANCODE_KP_EQUALS: return key::KpEqual;
        case SDL_SCANCODE_LSHIFT: return key::LeftShift;
        case SDL_SCANCODE_LCTRL: return key::LeftControl;
        case SDL_SCANCODE_LALT: return key::LeftAlt;
        case SDL_SCANCODE_LGUI: return key::LeftSuper;
        case SDL_SCANCODE_RSHIFT: return key::RightShift;
        case SDL_SCANCODE_RCTRL: return key::RightControl;
        case SDL_SCANCODE_RALT: return key::RightAlt;
        case SDL_SCANCODE_RGUI: return key::RightSuper;
        // The context-menu key of PC keyboards reports APPLICATION; SDL's separate MENU code is
        // folded into the same number.
        case SDL_SCANCODE_APPLICATION: return key::Menu;
        case SDL_SCANCODE_MENU: return key::Menu;
        // No constant in the key namespace is 0, but Input::setKey() would accept it, since its
        // range starts there.
        default: return 0;
    }
}

}  // namespace media
