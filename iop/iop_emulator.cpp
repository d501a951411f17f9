#include "iop/iop_emulator.h"

namespace kovu::iop::detail {

// The host's window on IOP RAM: 0x00000000-0x001FFFFF and its KSEG0 and KSEG1
// mirrors; the whole range must fit below 2 MB.
bool IopEmulator::checkRange(uint32_t iopAddress, uint32_t length) {
    const bool segmentOk = (iopAddress & 0x7FE00000u) == 0 || (iopAddress >= 0xA0000000u && iopAddress <= 0xA01FFFFFu);
    return segmentOk && IopMemory::inRam(IopMemory::physicalAddress(iopAddress), length);
}

bool IopEmulator::readMemory(uint32_t iopAddress, void* buffer, uint32_t length) {
    return checkRange(iopAddress, length) && memory_.readBlock(iopAddress, buffer, length);
}

bool IopEmulator::writeMemory(uint32_t iopAddress, const void* buffer, uint32_t length) {
    return checkRange(iopAddress, length) && memory_.writeBlock(iopAddress, buffer, length);
}

bool IopEmulator::zeroMemory(uint32_t iopAddress, uint32_t length) {
    return checkRange(iopAddress, length) && memory_.zeroBlock(iopAddress, length);
}

}  // namespace kovu::iop::detail
