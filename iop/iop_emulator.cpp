#include "iop/iop_emulator.h"

// Inert until the IOP emulator lands: no IOP RAM exists, so every range is
// outside it.

namespace kovu::iop::detail {

bool IopEmulator::readMemory(uint32_t, void*, uint32_t) { return false; }

bool IopEmulator::writeMemory(uint32_t, const void*, uint32_t) { return false; }

bool IopEmulator::zeroMemory(uint32_t, uint32_t) { return false; }

bool IopEmulator::checkRange(uint32_t, uint32_t) { return false; }

}  // namespace kovu::iop::detail
