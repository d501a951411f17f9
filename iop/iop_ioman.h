#pragma once
// kovu::iop::detail::IopIoman: the ioman library: files and devices that IRX
// modules open. Not served yet: every export answers not served.

#include <cstdint>

#include "iop/iop_cpu_context.h"

namespace kovu::iop::detail {

class IopGuestExecutor;
class IopMemory;

class IopIoman {
public:
    explicit IopIoman(IopMemory& memory) : memory_(memory) {}
    void reset() {}
    bool handle(uint32_t /*exportIndex*/, IopCpuContext& /*ctx*/, IopGuestExecutor& /*executor*/) { return false; }

private:
    IopMemory& memory_;
};

}  // namespace kovu::iop::detail
