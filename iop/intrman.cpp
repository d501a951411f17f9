/*
 * Holds the interrupt handlers and enabled flags by line, and serves the guest calls that change
 * them. Registering and enabling are independent and may come in either order, but delivery needs
 * both. Handlers run as nested IOP calls with a step budget.
 */
#include "iop/intrman.h"

#include "iop/guest_executor.h"
#include "iop/memory.h"

namespace kovu::iop::detail {

void IopIntrman::reset() {
    handlers_.clear();
    enabled_.clear();
}

void IopIntrman::registerHandler(int32_t line, uint32_t function, uint32_t argument, uint32_t gp) {
    handlers_[line] = {function, argument, gp};
}

void IopIntrman::enableLine(int32_t line, bool enabled) { enabled_[line] = enabled ? 1 : 0; }

// Consults the enabled map, not the mask register. True means the handler was called; its v0 is
// dropped.
bool IopIntrman::deliver(int32_t line, IopGuestExecutor& executor) {
    const auto enabled = enabled_.find(line);
    if (enabled == enabled_.end() || enabled->second != 1) return false;
    const auto it = handlers_.find(line);
    if (it == handlers_.end() || it->second.function == 0) return false;
    const Handler handler = it->second;  // the handler may replace its own entry
    executor.callFunctionBudget(handler.function, handler.argument, 0, 0, 0, handler.gp, kHandlerBudget);
    return true;
}

bool IopIntrman::hleIntrman(uint32_t exportIndex, IopCpuContext& ctx, IopGuestExecutor& executor) {
    const uint32_t a0 = ctx.gpr[iop_reg::kA0], a1 = ctx.gpr[iop_reg::kA1];
    const uint32_t a2 = ctx.gpr[iop_reg::kA2], a3 = ctx.gpr[iop_reg::kA3];
    const int32_t line = int32_t(a0);
    uint32_t v0 = 0;
    switch (exportIndex) {
        case 3:
        case 15:
        case 16:
        case 23:
        case 24:
        case 25:
        case 28:
        case 30: break;
        // The caller's gp is saved with the handler, since delivery may interrupt code of another
        // module that uses a different gp.
        case 4: registerHandler(line, a2, a3, ctx.gpr[iop_reg::kGp]); break;
        // The enabled flag survives, so a handler registered later on this line can be delivered
        // without enabling it again.
        case 5: handlers_.erase(line); break;
        case 6:
            enableLine(line, true);
            if (line >= 0 && line < 32) memory_.writeRegister32(IopMemory::kIMask, memory_.iMask() | (1u << line));
            break;
        case 7:
            if (a1 != 0) memory_.write32(a1, a0);
            if (line >= 0 && line < 32) memory_.writeRegister32(IopMemory::kIMask, memory_.iMask() & ~(1u << line));
            enableLine(line, false);
            break;
        case 8: memory_.writeRegister32(IopMemory::kICtrl, 0); break;
        case 9: memory_.writeRegister32(IopMemory::kICtrl, 1); break;
        case 14:
            // The arguments move down one register: a0 is the function, and a1 to a3 become its
            // first three arguments.
            if (a0 != 0) v0 = executor.callFunctionBudget(a0, a1, a2, a3, 0, ctx.gpr[iop_reg::kGp], kHandlerBudget);
            break;
        case 17:
            // The old state must be stored before the next write clears it.
            if (a0 != 0) memory_.write32(a0, memory_.iCtrl());
            memory_.writeRegister32(IopMemory::kICtrl, 0);
            break;
        case 18: memory_.writeRegister32(IopMemory::kICtrl, a0 != 0 ? 1 : 0); break;
        default: return false;
    }
    ctx.gpr[iop_reg::kV0] = v0;
    return true;
}

}  // namespace kovu::iop::detail
