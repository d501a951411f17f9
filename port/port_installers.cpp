#include "port/port_installers.h"

// Inert until their features land: these installers replace no entry of
// the guest function table.


namespace FreeCamera {
void setup(PS2Runtime*) {}
}  // namespace FreeCamera



