#include "audio/audio_output_ring.h"

// Inert until the SPU2 mixer lands: nothing is ever written, so the ring is
// always empty and the device plays silence.

uint32_t AudioOutputRing::pullForDevice(void*, uint32_t) { return 0; }

uint64_t AudioOutputRing::available() { return 0; }
