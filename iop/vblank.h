#pragma once
// kovu::iop::detail::IopVblank: waits for the start or the end of the
// vertical blank, which repeats every 615,014 IOP cycles from cycle 0 and
// ends 38,438 cycles after it starts.

#include <cstdint>

#include "iop/cpu_context.h"

namespace kovu::iop::detail {

class IopThreadManager;

class IopVblank {
public:
    static constexpr uint64_t kPeriod = 615'014;
    static constexpr uint64_t kLength = 38'438;

    explicit IopVblank(IopThreadManager& threads) : threads_(threads) {}
    // The vblank library; whether it served the export.
    bool hleVblank(uint32_t exportIndex, IopCpuContext& ctx, uint64_t now);

private:
    IopThreadManager& threads_;
};

}  // namespace kovu::iop::detail
