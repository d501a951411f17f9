#pragma once
// The graphics parts of a test runtime: the GIF packet queue and the GS
// front end beside the disc and file layer's parts, and the binding of
// syncCoreSubsystems as the machine's without its VU1 hooks.

#include <memory>

#include "vif/gif_packet_queue.h"
#include "gs/front_end.h"
#include "runtime/ps2_runtime.h"
#include "tests/support/cdvd/cdvd_parts.h"

namespace vektest {

struct GsTestParts : CdvdTestParts {
    GifPacketQueue gifQueue;
    GSFrontEnd gs;
};

// Points the entries of parts at owned's members (the disc and file
// layer's too) and makes owned their owner.
void giveGsParts(PS2RuntimeParts& parts, const std::shared_ptr<GsTestParts>& owned);
// bindGraphics (graphics/wiring.h), then a reset of the IOP side when
// the runtime has one.
bool bindGsTestParts(PS2Runtime& runtime);

}  // namespace vektest
