#include "input/mouse_look.h"

#include "input/pointer_window.h"

// Interim: settings off, no capture, no movement.

namespace MouseLook {

void setup(PS2Runtime*) {}
void frameWindowUpdate(PointerWindow&) {}
bool mouseInputActive(int) { return false; }
void setFreeCameraMode(bool) {}
bool freeCameraMode() { return false; }
bool takeFreeCameraDeltas(float& yaw, float& pitch) {
    yaw = pitch = 0.0f;
    return false;
}
void capturePointer() {}
void releasePointer(const char*) {}
bool isCaptured() { return false; }
bool mouseLookOn() { return false; }
Settings settings() { return {}; }
int speedFromText(const char*) { return 5; }
void cameraMoveOverride(uint8_t*, R5900Context*, PS2Runtime*) {}
std::string measureCameraProjection(uint8_t*, float, float) { return {}; }
void mixIntoRightStick(int, uint8_t*) {}
int yawSign() { return -1; }
int pitchSign() { return 1; }
void resetForTesting() {}

}  // namespace MouseLook
