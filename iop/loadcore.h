#pragma once
// kovu::iop::detail::IopLoadcore: the loadcore library, through which IRX
// modules register, release and find export tables and set their flags.

#include <cstdint>

#include "iop/cpu_context.h"

namespace kovu::iop::detail {

class IopExportRegistry;
class IopMemory;

class IopLoadcore {
public:
    // Library descriptors at or above this physical address are not read.
    static constexpr uint32_t kDescriptorLimit = 0x1FFFED;

    IopLoadcore(IopMemory& memory, IopExportRegistry& registry) : memory_(memory), registry_(registry) {}
    bool handle(uint32_t exportIndex, IopCpuContext& ctx);

private:
    uint32_t findLibrary(uint32_t descriptor);

    IopMemory& memory_;
    IopExportRegistry& registry_;
};

}  // namespace kovu::iop::detail
