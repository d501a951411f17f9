/*
 * Connects the runtime's parts through callbacks: GIF packets leave guest memory's queue for the
 * front end's parser, frame ends reach the same front end, and vblank pacing goes to the renderer
 * library.
 */
#include "graphics/wiring.h"

#include "vif/gif_packet_queue.h"
#include "gs/dll_bridge.h"
#include "gs/front_end.h"
#include "kernel/vblank_period.h"
#include "dma/path.h"

void installGraphics(PS2Runtime& runtime) {
    installGraphicsPath(runtime.memory);
    setRendererVblankPace(&GSDllBridge::pace);
}

void bindGraphics(PS2Runtime& runtime) {
    GuestMemory& memory = runtime.memory;
    GSFrontEnd& gs = *runtime.gs;
    gs.attach(memory.getGSMemory(), GuestMemory::kGsMemorySize, &memory.gsPrivileged, &memory.vsyncCounter);
    // This lambda and the frame-end one hold the front end by reference, so replacing runtime.gs
    // requires another bindGraphics.
    runtime.gifQueue->sink = [&gs](const uint8_t* bytes, uint32_t size) { gs.parseGifPacket(bytes, size); };
    memory.gifPacketQueue = runtime.gifQueue;
    memory.frameEndCallback = [&gs] { gs.onFrameEnd(); };
}
