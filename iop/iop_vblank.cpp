/*
 * Refuses each vblank export and leaves the guest context untouched.
 */
#include "iop/iop_vblank.h"

#include "iop/iop_thread_manager.h"

namespace kovu::iop::detail {

bool IopVblank::hleVblank(uint32_t, IopCpuContext&, uint64_t) { return false; }

}  // namespace kovu::iop::detail
