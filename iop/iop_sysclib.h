#pragma once
// kovu::iop::detail::IopSysclib: the sysclib library: the C library functions IRX modules import.
// Not served yet: every export answers not served, so the import dispatch
// passes it on to the IRX export tables.

#include <cstdint>

#include "iop/iop_cpu_context.h"

namespace kovu::iop {
class IopHost;
}

namespace kovu::iop::detail {

class IopMemory;

class IopSysclib {
public:
    IopSysclib(IopMemory& memory) : memory_(memory) {}
    bool handle(uint32_t /*exportIndex*/, IopCpuContext& /*ctx*/) { return false; }

private:
    IopMemory& memory_;
};

}  // namespace kovu::iop::detail
