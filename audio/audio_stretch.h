#pragma once
// AudioStretch: the optional time-stretcher between the output ring and the
// audio device (VEK_AUDIO_STRETCH, on unless "0").

#include <cstdint>

namespace AudioStretch {

// Decides whether the stretcher is used and prepares it; the answer selects
// the audio callback's path.
bool setup();
// Fills the device buffer (16-bit stereo) through the stretcher; frames delivered.
uint32_t fillDeviceBuffer(void* buffer, uint32_t frames);
// Queue statistics when the stretcher is off.
void accountPlainPath(uint32_t framesAsked, uint32_t framesDelivered);

}  // namespace AudioStretch
