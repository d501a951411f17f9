#pragma once
// kovu::iop::detail::IopTimers: the six IOP hardware counters with their
// clock sources, compare and overflow events and handlers.

#include <cstdint>

#include "iop/iop_cpu_context.h"

namespace kovu::iop::detail {

class IopGuestExecutor;

class IopTimers {
public:
    void reset();
    // Runs the handlers of the counters whose events are due.
    void fireDue(uint64_t now, IopGuestExecutor& executor);
    // The earliest counter event, or limit when that is earlier.
    uint64_t nextEvent(uint64_t limit) const;
    // The timrman library; whether it served the export.
    bool hleTimrman(uint32_t exportIndex, IopCpuContext& ctx, uint64_t now);
};

}  // namespace kovu::iop::detail
