#pragma once
// kovu::iop::detail::IopLoadcore: the loadcore library, through which IRX
// modules register their export tables. Not served yet: every export answers
// not served.

#include <cstdint>

#include "iop/iop_cpu_context.h"

namespace kovu::iop::detail {

class IopExportRegistry;
class IopMemory;

class IopLoadcore {
public:
    IopLoadcore(IopMemory& memory, IopExportRegistry& registry) : memory_(memory), registry_(registry) {}
    bool handle(uint32_t /*exportIndex*/, IopCpuContext& /*ctx*/) { return false; }

private:
    IopMemory& memory_;
    IopExportRegistry& registry_;
};

}  // namespace kovu::iop::detail
