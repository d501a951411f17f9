#pragma once
// Guest addresses of the endless demo's pad: the library routines it calls,
// its routine that reads pad 0 once a frame, the frame buffer of the pad and
// where the sprite stands.
#include <cstdint>

#include "demo/demo_layout.h"

namespace demo {
// The pad routine (kPadStepEntry: opens port 0 on its first call and reads it
// on every call, moving the sprite with the d-pad) and the bound pad entries
// are in the demo's code table, demo_layout.h.
constexpr uint32_t kPadBufferAddress = kBssBase + 0x800;  // 32 bytes, 64-byte aligned
constexpr uint32_t kSpriteXAddress = kBssBase + 0x840;    // the sprite's left edge, in pixels
constexpr uint32_t kSpriteYAddress = kBssBase + 0x844;    // its top edge
constexpr uint32_t kPadOpenedAddress = kBssBase + 0x848;  // 1 once port 0 is open
// kBssBase + 0x900 holds the sound driver's path (demo/guest/demo_sound.h).

// The sprite: 128 x 128, starting at (32, 48), 4 pixels a frame while a
// direction is held, kept left of the flat square (x 560) and above the
// triangle (y 200).
constexpr uint32_t kSpriteSide = 128;
constexpr uint32_t kSpriteHomeX = 32;
constexpr uint32_t kSpriteHomeY = 48;
constexpr uint32_t kSpriteStep = 4;
constexpr uint32_t kSpriteMaxX = 540 - kSpriteSide;
constexpr uint32_t kSpriteMaxY = 200 - kSpriteSide;
}  // namespace demo
