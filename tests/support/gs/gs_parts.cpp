/*
 * Wires the GIF queue and GS front end into a test runtime. The parts go in first; installGraphics
 * then sets the library hooks and names bindGraphics as core binder, which joins the front end to
 * guest memory and to the queue's output.
 */
#include "tests/support/gs/gs_parts.h"

#include "gs/graphics_library_wiring.h"
#include "gs/gs_dll_bridge.h"
#include "iop/iop_runtime.h"
#include "kernel/vblank_period.h"

namespace vektest {

void giveGsParts(PS2RuntimeParts& parts, const std::shared_ptr<GsTestParts>& owned) {
    giveCdvdParts(parts, owned);
    parts.gifQueue = &owned->gifQueue;
    parts.gs = &owned->gs;
}

void installGraphics(PS2Runtime& runtime) {
    installGraphicsLibraryWiring();
    runtime.memory.installGraphicsPath();
    setRendererVblankPace(&GSDllBridge::pace);
    runtime.coreBinder = &bindGraphics;
}

bool bindGraphics(PS2Runtime& runtime) {
    GuestMemory& memory = runtime.memory;
    // Dereferenced unchecked, as is gifQueue below, so giveGsParts must have supplied both.
    GSFrontEnd& gs = *runtime.gs;
    gs.attach(memory.getGSMemory(), GuestMemory::kGsMemorySize, &memory.gsPrivileged, &memory.vsyncCounter);
    // Holds the front end by reference, so it must outlive the use of this sink.
    runtime.gifQueue->sink = [&gs](const uint8_t* bytes, uint32_t size) { gs.parseGifPacket(bytes, size); };
    memory.gifPacketQueue = runtime.gifQueue;
    memory.frameEndCallback = [&gs] { gs.onFrameEnd(); };
    if (runtime.iop) runtime.iop->reset();
    return true;
}

}  // namespace vektest
