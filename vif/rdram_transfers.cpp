// The VIF processors over RDRAM.

#include <algorithm>

#include "vif/path.h"
#include "runtime/guest_memory.h"

void VifPath::vif0Transfer(uint32_t offset, uint32_t length) {
    if (memory.rdram == nullptr || offset >= memory.rdramSize() || length == 0) return;
    // The check above puts offset below rdramSize(), so the subtraction cannot wrap. With 0x100
    // bytes left, a length of 0x400 is cut to 0x100.
    processVif0(memory.rdram + offset, std::min<uint64_t>(length, memory.rdramSize() - offset));
}

void VifPath::vif1Transfer(uint32_t offset, uint32_t length) {
    if (memory.rdram == nullptr || offset >= memory.rdramSize() || length == 0) return;
    processVif1(memory.rdram + offset, std::min<uint64_t>(length, memory.rdramSize() - offset));
}
