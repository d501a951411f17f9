#pragma once
// What the diagnostics read of the pad library: the count of successful
// reads of port 0 (the game-step clock), and port 0's last image.

#include <cstdint>

namespace BlackBox {

uint64_t padReadsSoFar();
// Port 0's last buttons (active low) and sticks; false until the game read it.
bool padPort0Image(uint16_t& buttons, uint8_t sticks[4]);

}  // namespace BlackBox
