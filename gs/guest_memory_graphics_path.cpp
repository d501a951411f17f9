// The graphics data path's members of GuestMemory that are still inert: the
// VIF1 worker (every hand-off is refused, so all work runs on the calling
// thread) and the direct GIF paths; and the VIF processors over RDRAM.

#include <algorithm>

#include "gs/gs_front_end.h"
#include "runtime/guest_memory.h"

void GuestMemory::vif0Transfer(uint32_t offset, uint32_t length) {
    if (rdram == nullptr || offset >= rdramSize() || length == 0) return;
    processVif0(rdram + offset, std::min<uint64_t>(length, rdramSize() - offset));
}

void GuestMemory::vif1Transfer(uint32_t offset, uint32_t length) {
    if (rdram == nullptr || offset >= rdramSize() || length == 0) return;
    processVif1(rdram + offset, std::min<uint64_t>(length, rdramSize() - offset));
}

bool GuestMemory::handToVifWorker(std::vector<DmaPendingTransfer>& /*list*/, uint16_t /*flags*/) { return false; }

bool GuestMemory::gifNativePath3(GSFrontEnd& /*gs*/, uint32_t /*chainAddress*/, uint32_t /*control*/) {
    return false;
}

bool GuestMemory::gifNativePath2(GSFrontEnd& /*gs*/, uint32_t /*chainAddress*/, uint32_t /*control*/) {
    return false;
}

void GuestMemory::signalFrameEnd() {
    // Without the VIF1 worker the frame ends here, once VU1 work is done.
    waitVu1Idle();
    if (frameEndCallback) frameEndCallback();
}

void GuestMemory::vifWorkerLoop() {}
