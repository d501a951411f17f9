#pragma once
// The endless image's sound: a routine that loads vek's sound driver IRX
// (built beside the demo images) on the IOP, which then plays a short
// melody over and over.
#include <cstdint>

#include "runtime/guest_function.h"

namespace demo {

// The routine, called once by the endless main thread before it draws.
constexpr uint32_t kStartSoundEntry = 0x00100B00;
// The bound entry of sceSifLoadModule.
constexpr uint32_t kSifLoadModuleEntry = 0x00100FA0;
// The driver's host path, stored by the routine into bss.
constexpr uint32_t kSoundDriverPathAddress = 0x00110240 + 0x900;
constexpr const char* kSoundDriverPath = "host:vek_sound_driver.irx";
// Where the endless main thread goes on after the routine returns.
constexpr uint32_t kAfterStartSound = 0x001007F8;

void startSound(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void boundSifLoadModule(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
// Enters the routine and its bound entry in the function table.
void registerSoundCode();

}  // namespace demo
