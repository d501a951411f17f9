#include "iop/iop_timers.h"

// No counter is allocated yet: nothing is ever due.

namespace kovu::iop::detail {

void IopTimers::reset() {}

void IopTimers::fireDue(uint64_t, IopGuestExecutor&) {}

uint64_t IopTimers::nextEvent(uint64_t limit) const { return limit; }

bool IopTimers::hleTimrman(uint32_t, IopCpuContext&, uint64_t) { return false; }

}  // namespace kovu::iop::detail
