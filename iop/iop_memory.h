#pragma once
// kovu::iop::detail::IopMemory: the IOP's address space and its block
// allocator. No IOP RAM exists until the IOP emulator lands: every
// allocation answers 0 and every release is refused.

#include <cstdint>

namespace kovu::iop::detail {

class IopMemory {
public:
    // First-fit 16-byte-aligned block of IOP RAM between 0x120000 and
    // 0x1F0000, at fixedAddress when that is not 0; 0 on failure.
    uint32_t allocIopBlock(uint32_t size, uint32_t alignment, uint32_t fixedAddress = 0);
    // Releases a block from allocIopBlock; false when refused.
    bool freeIopBlock(uint32_t address);
};

}  // namespace kovu::iop::detail
