// The entries through which the ground's register file, VIF FIFO writes and
// the scheduler's vblank reach the graphics data path's members here.

#include "runtime/guest_memory.h"

void GuestMemory::installGraphicsPath() {
    graphicsPath.startDmaTransfer = [](GuestMemory& memory, uint32_t channelBase, uint32_t control) {
        memory.startDmaTransfer(channelBase, control);
    };
    graphicsPath.processVif0 = [](GuestMemory& memory, const uint8_t* data, size_t size) {
        memory.processVif0(data, size);
    };
    graphicsPath.processVif1 = [](GuestMemory& memory, const uint8_t* data, size_t size) {
        memory.processVif1(data, size);
    };
    graphicsPath.flushMaskedPath3 = [](GuestMemory& memory, bool flushQueue) { memory.flushMaskedPath3(flushQueue); };
    graphicsPath.signalFrameEnd = [](GuestMemory& memory) { memory.signalFrameEnd(); };
}
