#pragma once
// The VIF and GIF half of the graphics data path over one guest memory:
// VIF0/VIF1 command streams, the one entry of GIF packets of the three paths
// with the PATH3 hold, and the VIF1 worker. The state it works on (VIF
// registers, the PATH3 mask and held packets, the GIF consumers, the worker's
// queue) is guest memory's; a VifPath is only a view of one memory, made
// where it is needed: VifPath(memory).processVif1(...).

#include <cstddef>
#include <cstdint>
#include <vector>

#include "runtime/dma_pending_transfer.h"
#include "runtime/guest_memory.h"

class VifPath {
public:
    explicit VifPath(GuestMemory& memory) : memory(memory) {}

    // --- VIF -----------------------------------------------------------------
    void processVif0(const uint8_t* data, size_t size);
    void processVif1(const uint8_t* data, size_t size);
    // Calls the VU1 continue hook when it is installed.
    void callVu1Continue(uint32_t top, uint32_t itop);
    // The processors over RDRAM at an offset, the length clipped at its end.
    void vif0Transfer(uint32_t offset, uint32_t length);
    void vif1Transfer(uint32_t offset, uint32_t length);

    // --- GIF packets ---------------------------------------------------------
    // The one entry for GIF packets of the three paths.
    void submitGifPacket(uint8_t path, const uint8_t* bytes, uint32_t length, bool flushAfter, bool directHl);
    // Releases the PATH3 packets held while PATH3 was masked.
    void flushMaskedPath3(bool flushQueue);
    // Installs (or with null removes) the calling thread's PATH1 packet capture list.
    static void installPacketCapture(std::vector<std::vector<uint8_t>>* list);
    // PATH3 sends outside a channel.
    void sendPath3FromGuest(uint32_t address, uint32_t qwordCount);
    void sendPath3Packet(const uint8_t* bytes, uint32_t length);

    // --- the VIF1 worker -----------------------------------------------------
    // Queues the records on the VIF1 worker; false (list untouched) when refused.
    bool handToVifWorker(std::vector<DmaPendingTransfer>& list, uint16_t flags);
    // Called by the scheduler at every vblank start, on the game thread.
    void signalFrameEnd();
    // The worker thread's body; returns once GuestMemory::stopVifWorker asks it to.
    void vifWorkerLoop();

    GuestMemory& memory;
};
