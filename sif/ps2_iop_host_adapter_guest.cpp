// PS2IopHostAdapter's access to EE guest memory: a range resolves only as
// one contiguous host span inside one region (RDRAM or the scratchpad), so
// the IOP side never copies across the end of a region, the 32 MB mirror
// boundary or the top of the address space.

#include <cstring>

#include "sif/ps2_iop_host_adapter.h"
#include "runtime/guest_range.h"

uint8_t* PS2IopHostAdapter::resolveGuestRange(uint32_t address, size_t length) {
    if (length == 0 || length - 1 > size_t(0xFFFFFFFFu - address)) return nullptr;
    uint8_t* const base = memoryBase();
    const uint32_t lastAddress = address + uint32_t(length - 1);
    const guest_range::Location first = guest_range::locateGuestAddress(base, address);
    const guest_range::Location last = guest_range::locateGuestAddress(base, lastAddress);
    if (first.host == nullptr || last.host == nullptr || first.region != last.region) return nullptr;
    if (last.offset < first.offset || last.offset - first.offset != length - 1) return nullptr;
    return first.host;
}

namespace {

// Length 0 asks only whether the address maps to host memory.
bool addressMaps(uint8_t* base, uint32_t address) {
    return guest_range::locateGuestAddress(base, address).host != nullptr;
}

}  // namespace

bool PS2IopHostAdapter::readGuest(uint32_t address, void* destination, size_t length) {
    if (destination == nullptr && length != 0) return false;
    if (length == 0) return addressMaps(memoryBase(), address);
    const uint8_t* host = resolveGuestRange(address, length);
    if (host == nullptr) return false;
    std::memcpy(destination, host, length);
    return true;
}

bool PS2IopHostAdapter::writeGuest(uint32_t address, const void* source, size_t length) {
    if (source == nullptr && length != 0) return false;
    if (length == 0) return addressMaps(memoryBase(), address);
    uint8_t* host = resolveGuestRange(address, length);
    if (host == nullptr) return false;
    std::memcpy(host, source, length);
    return true;
}

bool PS2IopHostAdapter::zeroGuest(uint32_t address, size_t length) {
    if (length == 0) return addressMaps(memoryBase(), address);
    uint8_t* host = resolveGuestRange(address, length);
    if (host == nullptr) return false;
    std::memset(host, 0, length);
    return true;
}

bool PS2IopHostAdapter::translateGuestAddress(uint32_t address, uint32_t& physical) {
    if (guest_range::isScratchpadAddress(address)) {
        physical = 0;
        return false;
    }
    physical = address > 0x1FFFFFFFu && (address & 0x40000000u) != 0 ? 0 : (address & 0x1FFFFFFu);
    return true;
}
