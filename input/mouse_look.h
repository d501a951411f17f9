#pragma once
// MouseLook: mouse settings, pointer capture and the mouse-driven camera.

class PS2Runtime;

namespace MouseLook {

// Reads the mouse-look settings and installs the camera override; one of
// the port's installers.
void setup(PS2Runtime* runtime);
// Once per window-loop turn: focus and minimise transitions, pointer
// capture and release.
void frameWindowUpdate();

}  // namespace MouseLook
