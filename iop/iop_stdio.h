#pragma once
// kovu::iop::detail::IopStdio: the stdio library: console text that IRX modules print.
// Not served yet: every export answers not served, so the import dispatch
// passes it on to the IRX export tables.

#include <cstdint>

#include "iop/iop_cpu_context.h"

namespace kovu::iop {
class IopHost;
}

namespace kovu::iop::detail {

class IopMemory;

class IopStdio {
public:
    IopStdio(IopHost& host, IopMemory& memory) : host_(host), memory_(memory) {}
    bool handle(uint32_t /*exportIndex*/, IopCpuContext& /*ctx*/) { return false; }

private:
    IopHost& host_;
    IopMemory& memory_;
};

}  // namespace kovu::iop::detail
