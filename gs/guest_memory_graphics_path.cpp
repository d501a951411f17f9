// The VIF processors over RDRAM, and the direct GIF paths, which are still
// inert: nothing in this system offers them a chain.

#include <algorithm>

#include "gs/gs_front_end.h"
#include "runtime/guest_memory.h"

void GuestMemory::vif0Transfer(uint32_t offset, uint32_t length) {
    if (rdram == nullptr || offset >= rdramSize() || length == 0) return;
    processVif0(rdram + offset, std::min<uint64_t>(length, rdramSize() - offset));
}

void GuestMemory::vif1Transfer(uint32_t offset, uint32_t length) {
    if (rdram == nullptr || offset >= rdramSize() || length == 0) return;
    processVif1(rdram + offset, std::min<uint64_t>(length, rdramSize() - offset));
}

bool GuestMemory::gifNativePath3(GSFrontEnd& /*gs*/, uint32_t /*chainAddress*/, uint32_t /*control*/) {
    return false;
}

bool GuestMemory::gifNativePath2(GSFrontEnd& /*gs*/, uint32_t /*chainAddress*/, uint32_t /*control*/) {
    return false;
}
