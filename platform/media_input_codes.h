#pragma once
// Input numbers in raylib's terms (which are GLFW's), as the key bindings,
// the gamepad bindings and the mouse inputs of the system use them.

namespace media {

// Every key number lies below this.
inline constexpr int kKeyCount = 512;

namespace key {
// Printable keys carry their upper-case ASCII code.
inline constexpr int Space = 32, Apostrophe = 39, Comma = 44, Minus = 45, Period = 46, Slash = 47;
inline constexpr int Digit0 = 48, Digit1 = 49, Digit2 = 50, Digit3 = 51, Digit4 = 52, Digit5 = 53,
                     Digit6 = 54, Digit7 = 55, Digit8 = 56, Digit9 = 57;
inline constexpr int Semicolon = 59, Equal = 61;
inline constexpr int A = 65, B = 66, C = 67, D = 68, E = 69, F = 70, G = 71, H = 72, I = 73, J = 74, K = 75,
                     L = 76, M = 77, N = 78, O = 79, P = 80, Q = 81, R = 82, S = 83, T = 84, U = 85, V = 86,
                     W = 87, X = 88, Y = 89, Z = 90;
inline constexpr int LeftBracket = 91, Backslash = 92, RightBracket = 93, Grave = 96;
// The extra key beside the left Shift of ISO keyboards.
inline constexpr int World2 = 162;
inline constexpr int Escape = 256, Enter = 257, Tab = 258, Backspace = 259, Insert = 260, Delete = 261;
inline constexpr int Right = 262, Left = 263, Down = 264, Up = 265;
inline constexpr int PageUp = 266, PageDown = 267, Home = 268, End = 269;
inline constexpr int CapsLock = 280, ScrollLock = 281, NumLock = 282, PrintScreen = 283, Pause = 284;
inline constexpr int F1 = 290, F2 = 291, F3 = 292, F4 = 293, F5 = 294, F6 = 295, F7 = 296, F8 = 297,
                     F9 = 298, F10 = 299, F11 = 300, F12 = 301;
inline constexpr int Kp0 = 320, Kp1 = 321, Kp2 = 322, Kp3 = 323, Kp4 = 324, Kp5 = 325, Kp6 = 326,
                     Kp7 = 327, Kp8 = 328, Kp9 = 329;
inline constexpr int KpDecimal = 330, KpDivide = 331, KpMultiply = 332, KpSubtract = 333, KpAdd = 334,
                     KpEnter = 335, KpEqual = 336;
inline constexpr int LeftShift = 340, LeftControl = 341, LeftAlt = 342, LeftSuper = 343;
inline constexpr int RightShift = 344, RightControl = 345, RightAlt = 346, RightSuper = 347, Menu = 348;
}  // namespace key

namespace mouse {
inline constexpr int Left = 0, Right = 1, Middle = 2;
// The side (back) and extra (forward) thumb buttons.
inline constexpr int Side = 3, Extra = 4;
inline constexpr int kButtonCount = 5;
}  // namespace mouse

namespace pad {
// Buttons; 0 is raylib's "unknown" and never set.
inline constexpr int LeftFaceUp = 1, LeftFaceRight = 2, LeftFaceDown = 3, LeftFaceLeft = 4;  // d-pad
inline constexpr int RightFaceUp = 5, RightFaceRight = 6, RightFaceDown = 7, RightFaceLeft = 8;
inline constexpr int LeftTrigger1 = 9, LeftTrigger2 = 10, RightTrigger1 = 11, RightTrigger2 = 12;
inline constexpr int MiddleLeft = 13, Middle = 14, MiddleRight = 15;  // back, guide, start
inline constexpr int LeftThumb = 16, RightThumb = 17;
inline constexpr int kButtonCount = 18;

// Axes: the sticks run from -1 to 1 (Y positive downwards); the analog
// triggers from 0 (released) to 1 (fully pressed).
inline constexpr int LeftX = 0, LeftY = 1, RightX = 2, RightY = 3, LeftTrigger = 4, RightTrigger = 5;
inline constexpr int kAxisCount = 6;
// An analog trigger counts as its button (LeftTrigger2, RightTrigger2) past this.
inline constexpr float kTriggerPressThreshold = 0.5f;
}  // namespace pad

}  // namespace media
