/*
 * Makes the current thread wait for the next start or end of the vertical blank by working out
 * that time and handing it to the thread manager's delay.
 */
#include "iop/vblank.h"

#include "iop/thread_manager.h"

namespace kovu::iop::detail {

bool IopVblank::hleVblank(uint32_t exportIndex, IopCpuContext& ctx, uint64_t now) {
    const uint64_t start = now - now % kPeriod;  // the vertical blank that began last
    switch (exportIndex) {
        case 4:
        case 6: threads_.delayCurrentUntil(start + kPeriod, ctx); break;
        case 5:
        case 7: {
            const uint64_t end = start + kLength;
            // Once this blank has ended, the wait runs to the end of the next.
            threads_.delayCurrentUntil(now < end ? end : end + kPeriod, ctx);
            break;
        }
        case 8:
        case 9: break;
        default: return false;
    }
    ctx.gpr[iop_reg::kV0] = 0;
    return true;
}

}  // namespace kovu::iop::detail
