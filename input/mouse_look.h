#pragma once
// MouseLook: the mouse's settings, the pointer capture and release on the
// main thread, the mouse buttons and wheel as timed presses, the movement
// gathered for the game's camera (direct, or through the right stick) or for
// the free camera.

#include <cstdint>
#include <string>

class PS2Runtime;
struct R5900Context;

namespace MouseLook {

class PointerWindow;

// Mouse input indices (input code - 4096).
inline constexpr int kMouseLeft = 0, kMouseRight = 1, kMouseMiddle = 2, kMouseX1 = 3, kMouseX2 = 4;
inline constexpr int kWheelUp = 5, kWheelDown = 6;
inline constexpr int kMouseInputCount = 7;

// Reads the settings (VEK_MOUSE_LOOK, VEK_MOUSE_INVERT_Y, VEK_MOUSE_SPEED),
// prints them and, with mouse look on, installs the camera override. Once,
// at start-up. A null runtime installs nothing.
void setup(PS2Runtime* runtime);

// Once per window-loop turn, on the main thread, after the frame's input was
// read: focus and minimise transitions, capture and release of the pointer,
// the movement, the mouse buttons and the wheel.
void frameWindowUpdate(PointerWindow& window);

// Whether mouse input 0-6 counts as held now (game thread).
bool mouseInputActive(int index);
// The mouse inputs (bit i: input i) that count as held for one read of pad
// port 0 or 1: those held now, and those passed to the game since that port's
// previous read, which are spent (game thread).
uint32_t takeMouseInputs(int port);

// The free camera takes the movement while on (it calls this when it takes
// over and when it gives the camera back); both change zero every delta.
void setFreeCameraMode(bool on);
bool freeCameraMode();
// The free camera's movement since the last call, in radians; false (both 0)
// with mouse look off or without movement.
bool takeFreeCameraDeltas(float& yawRadians, float& pitchRadians);

// Main thread: the pointer capture, and whether it is held.
void capturePointer();
void releasePointer(const char* reason);
bool isCaptured();
bool mouseLookOn();

// The settings in force.
struct Settings {
    bool mouseLook = false;
    bool invertY = false;
    int speed = 5;
    double stickSensitivity = 0.001;
    double degreesPerPixel = 0.15;
    double radiansPerPixel = 0.0;
    double unitsPerPixel = 0.0;
};
Settings settings();
// The speed that a VEK_MOUSE_SPEED value gives (null: unset): a number from
// 1 to 10, rounded; one outside is brought to the nearer end, and anything
// but a number (or an empty value) gives 5.
int speedFromText(const char* text);
// Why a VEK_MOUSE_SPEED value is not taken as it stands; null when it is,
// and for an empty value or none.
const char* speedRefusal(const char* text);

// The camera: the override of the game's camera controller, the one-time
// measurement of which way yaw and pitch move the picture, and the mixing
// of the movement into port 0's right stick.
void cameraMoveOverride(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
std::string measureCameraProjection(uint8_t* rdram, float pitchUnits, float yawUnits);
void mixIntoRightStick(int port, uint8_t* frame);
int yawSign();
int pitchSign();

// Everything back to before setup(): no settings, no capture, no movement
// (for tests, which run several set-ups in one process). The camera
// override, once installed, stays with the entry it calls next.
void resetForTesting();

}  // namespace MouseLook
