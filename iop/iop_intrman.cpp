/*
 * Keeps one handler per interrupt line and a separate enable flag for it; delivering a line runs
 * its handler as a guest call under a fixed budget.
 */
#include "iop/iop_intrman.h"

#include "iop/iop_guest_executor.h"
#include "iop/iop_memory.h"

namespace kovu::iop::detail {

void IopIntrman::reset() {
    handlers_.clear();
    enabled_.clear();
}

void IopIntrman::registerHandler(int32_t line, uint32_t function, uint32_t argument, uint32_t gp) {
    handlers_[line] = {function, argument, gp};
}

void IopIntrman::enableLine(int32_t line, bool enabled) { enabled_[line] = enabled ? 1 : 0; }

bool IopIntrman::deliver(int32_t line, IopGuestExecutor& executor) {
    const auto enabled = enabled_.find(line);
    // Registering a handler is not enough: a line that enableLine has not touched since reset has
    // no flag and is refused, like a disabled one.
    if (enabled == enabled_.end() || enabled->second != 1) return false;
    const auto it = handlers_.find(line);
    if (it == handlers_.end() || it->second.function == 0) return false;
    const Handler handler = it->second;  // the handler may replace its own entry
    executor.callFunctionBudget(handler.function, handler.argument, 0, 0, 0, handler.gp, kHandlerBudget);
    return true;
}

bool IopIntrman::hleIntrman(uint32_t, IopCpuContext&, IopGuestExecutor&) { return false; }

}  // namespace kovu::iop::detail
