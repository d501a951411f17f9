#include "port/port_installers.h"

// Inert until the game features land: no installer replaces any entry of
// the guest function table.

namespace GameHooks {
void install(PS2Runtime*) {}
}  // namespace GameHooks

namespace Cheats {
void setup(PS2Runtime*) {}
}  // namespace Cheats

namespace FreeCamera {
void setup(PS2Runtime*) {}
}  // namespace FreeCamera

namespace QuickSave {
void setup(PS2Runtime*) {}
}  // namespace QuickSave

namespace ActorList {
void setup(PS2Runtime*) {}
}  // namespace ActorList

namespace PostEffects {
void setup(PS2Runtime*) {}
}  // namespace PostEffects
