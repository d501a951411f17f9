#pragma once
// kovu::iop::detail::IopHeaplib: the heaplib library. Every heap draws from
// the one IOP allocator: a heap is only a 16-byte handle block, and memory
// taken from it is not bounded by it.

#include <cstdint>

#include "iop/cpu_context.h"

namespace kovu::iop::detail {

class IopMemory;

class IopHeaplib {
public:
    IopHeaplib(IopMemory& memory) : memory_(memory) {}
    bool handle(uint32_t exportIndex, IopCpuContext& ctx);

private:
    IopMemory& memory_;
};

}  // namespace kovu::iop::detail
