#pragma once
// kovu::iop::detail::IopSysmem: the sysmem library: IOP memory blocks for modules and the kernel.
// Not served yet: every export answers not served, so the import dispatch
// passes it on to the IRX export tables.

#include <cstdint>

#include "iop/iop_cpu_context.h"

namespace kovu::iop {
class IopHost;
}

namespace kovu::iop::detail {

class IopMemory;

class IopSysmem {
public:
    IopSysmem(IopHost& host, IopMemory& memory) : host_(host), memory_(memory) {}
    bool handle(uint32_t /*exportIndex*/, IopCpuContext& /*ctx*/) { return false; }

private:
    IopHost& host_;
    IopMemory& memory_;
};

}  // namespace kovu::iop::detail
