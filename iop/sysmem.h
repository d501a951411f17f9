#pragma once
// kovu::iop::detail::IopSysmem: the sysmem library: IOP memory blocks for
// modules over the one IOP allocator, its size queries and the kernel's print.

#include <cstdint>

#include "iop/cpu_context.h"

namespace kovu::iop {
class IopHost;
}

namespace kovu::iop::detail {

class IopMemory;

class IopSysmem {
public:
    static constexpr uint32_t kFixedAddressMode = 2;
    static constexpr uint32_t kPrintMaxBytes = 512;

    IopSysmem(IopHost& host, IopMemory& memory) : host_(host), memory_(memory) {}
    bool handle(uint32_t exportIndex, IopCpuContext& ctx);

private:
    IopHost& host_;
    IopMemory& memory_;
};

}  // namespace kovu::iop::detail
