#include "gs/gs_dll_bridge.h"

// Inert until the hardware renderer bridge lands: vek-gs.dll is never
// loaded, so every call answers "not loaded".

namespace GSDllBridge {

void close() {}

bool usesGpuPicture() { return false; }

bool framesShown(uint64_t& count) {
    count = 0;
    return false;
}

bool grabFrame(std::vector<uint8_t>&, int32_t& width, int32_t& height) {
    width = 0;
    height = 0;
    return false;
}

void toggleWireframe() {}

int64_t pace(uint32_t) { return 0; }

}  // namespace GSDllBridge

namespace GSDllBridge {

void sendGifPacket(const uint8_t*, uint32_t) {}

void sendRegisterWrite(uint8_t, uint64_t) {}

void sendImageTransfer(uint64_t, uint64_t, uint64_t, uint64_t, const uint8_t*, uint32_t) {}

void onVsync(GsPrivilegedRegisters*) {}

}  // namespace GSDllBridge
