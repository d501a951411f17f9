#include "input/mouse_look.h"

// Inert until the input subsystem lands: no camera override is installed
// and the pointer is never captured.

namespace MouseLook {

void setup(PS2Runtime*) {}

void frameWindowUpdate() {}

}  // namespace MouseLook
