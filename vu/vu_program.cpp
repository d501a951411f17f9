#include "vu/vu_core.h"

// Until the interpreter lands, a started or continued program ends at once,
// without a stop on a D or T bit.

void VuCore::startProgram(uint8_t*, uint32_t, uint8_t*, uint32_t, GSFrontEnd&, GuestMemory&, uint32_t, uint32_t,
                          uint32_t, uint32_t) {
    stoppedByD = 0;
    stoppedByT = 0;
}

void VuCore::continueProgram(uint8_t*, uint32_t, uint8_t*, uint32_t, GSFrontEnd&, GuestMemory&, uint32_t, uint32_t,
                             uint32_t) {
    stoppedByD = 0;
    stoppedByT = 0;
}

void VuCore::run(const uint8_t*, uint32_t, uint8_t*, uint32_t, GSFrontEnd*, GuestMemory*, uint32_t) {}

void VuCore::toggleExactCheck() {}
