// The VIF processors over RDRAM.

#include <algorithm>

#include "runtime/guest_memory.h"

void GuestMemory::vif0Transfer(uint32_t offset, uint32_t length) {
    if (rdram == nullptr || offset >= rdramSize() || length == 0) return;
    processVif0(rdram + offset, std::min<uint64_t>(length, rdramSize() - offset));
}

void GuestMemory::vif1Transfer(uint32_t offset, uint32_t length) {
    if (rdram == nullptr || offset >= rdramSize() || length == 0) return;
    processVif1(rdram + offset, std::min<uint64_t>(length, rdramSize() - offset));
}
