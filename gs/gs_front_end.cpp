#include "gs/gs_front_end.h"

// Inert until the graphics path lands: packets change nothing, frames end
// without drawing and no picture is ever captured.

void GSFrontEnd::attach(uint8_t* gsMemory, uint32_t size, void* privilegedBlock) {
    gsMemory_ = gsMemory;
    gsMemorySize_ = size;
    privileged_ = privilegedBlock;
}

void GSFrontEnd::parseGifPacket(const uint8_t*, uint32_t) {}

void GSFrontEnd::onFrameEnd() {}

void GSFrontEnd::presentFrame() {}

bool GSFrontEnd::fetchPresentedFrame(std::vector<uint8_t>& out, uint32_t* width, uint32_t* height,
                                     uint32_t* sourceA, uint32_t* sourceB, bool* flag) {
    out.clear();
    for (uint32_t* value : {width, height, sourceA, sourceB})
        if (value) *value = 0;
    if (flag) *flag = false;
    return false;
}

void GSFrontEnd::printStatistics() {}
