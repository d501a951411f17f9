#pragma once
// AudioOutputRing: 16,384 stereo 16-bit frames between the SPU2 mixer and
// the audio device, with 64-bit write and read counters.

#include <cstdint>

class AudioOutputRing {
public:
    static constexpr uint32_t kFrames = 16384;

    // Reads up to frames stereo frames of the process-wide ring into buffer;
    // frames delivered.
    static uint32_t pullForDevice(void* buffer, uint32_t frames);
    // Frames written and not yet read.
    static uint64_t available();
};
