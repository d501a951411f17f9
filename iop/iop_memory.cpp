#include "iop/iop_memory.h"

// Inert until the IOP emulator lands: there is no IOP RAM to hand out.

namespace kovu::iop::detail {

uint32_t IopMemory::allocIopBlock(uint32_t, uint32_t, uint32_t) { return 0; }

bool IopMemory::freeIopBlock(uint32_t) { return false; }

}  // namespace kovu::iop::detail
