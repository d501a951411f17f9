// The entries through which the ground's register file, VIF FIFO writes and
// the scheduler's vblank reach the graphics data path.

#include "dma/path.h"
#include "vif/path.h"

void installGraphicsPath(GuestMemory& memory) {
    GuestMemory::GraphicsPathEntries& entries = memory.graphicsPath;
    entries.startDmaTransfer = [](GuestMemory& memory, uint32_t channelBase, uint32_t control) {
        DmaPath(memory).startDmaTransfer(channelBase, control);
    };
    entries.processVif0 = [](GuestMemory& memory, const uint8_t* data, size_t size) {
        VifPath(memory).processVif0(data, size);
    };
    entries.processVif1 = [](GuestMemory& memory, const uint8_t* data, size_t size) {
        VifPath(memory).processVif1(data, size);
    };
    entries.flushMaskedPath3 = [](GuestMemory& memory, bool flushQueue) {
        VifPath(memory).flushMaskedPath3(flushQueue);
    };
    entries.signalFrameEnd = [](GuestMemory& memory) { VifPath(memory).signalFrameEnd(); };
}
