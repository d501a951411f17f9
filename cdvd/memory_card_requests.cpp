// The request numbers by which the IOP side's memory-card server runs a card
// call on the EE side.

#include <array>

#include "cdvd/memory_card.h"

namespace ps2_stubs {

namespace {

constexpr std::array<GuestFunction, kMcRequestCount> kRequestHandlers = {
    sceMcInit,  sceMcGetInfo, sceMcOpen,   sceMcClose,       sceMcSeek,   sceMcRead,     sceMcWrite, sceMcFlush,
    sceMcChdir, sceMcGetDir,  sceMcSetFileInfo, sceMcDelete, sceMcFormat, sceMcUnformat, sceMcMkdir,
};

}  // namespace

GuestFunction mcRequestHandler(uint32_t request) {
    return request < kRequestHandlers.size() ? kRequestHandlers[request] : nullptr;
}

}  // namespace ps2_stubs
