#include "audio/audio_stretch.h"

// Inert until the sound subsystem lands: the stretcher is never used.

namespace AudioStretch {

bool setup() { return false; }

uint32_t fillDeviceBuffer(void*, uint32_t) { return 0; }

void accountPlainPath(uint32_t, uint32_t) {}

}  // namespace AudioStretch
