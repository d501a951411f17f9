#pragma once
// The endless image's sound: a routine that loads vek's sound driver IRX
// (built beside the demo images) on the IOP, which then plays a short
// melody over and over.
#include <cstdint>

#include "demo/demo_layout.h"
#include "runtime/guest_function.h"

namespace demo {

// The routine (kStartSoundEntry, called once by the endless main thread
// before it draws; it goes on at kAfterStartSound) and the bound entry of
// sceSifLoadModule are in the demo's code table, demo_layout.h.
// The driver's host path, stored by the routine into bss after the pad's slots.
constexpr uint32_t kSoundDriverPathAddress = kBssBase + 0x900;
constexpr const char* kSoundDriverPath = "host:vek_sound_driver.irx";

void startSound(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void boundSifLoadModule(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
// Enters the routine and its bound entry in the function table.
void registerSoundCode();

}  // namespace demo
