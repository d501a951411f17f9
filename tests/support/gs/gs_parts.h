#pragma once
// The graphics parts of a test runtime: the GIF packet queue and the GS
// front end beside the disc and file layer's parts, the graphics path
// entries of guest memory, the graphics library hooks and the binding of
// the front end to new memory blocks, as the machine's assembly makes them
// (less its VU1 hooks).

#include <memory>

#include "gs/gif_packet_queue.h"
#include "gs/gs_front_end.h"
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
void installGraphics(PS2Runtime& runtime);
// The binding of syncCoreSubsystems: the front end on GS memory, the GIF
// packet queue and the frame-end hook, then a reset of the IOP side when
// the runtime has one.
bool bindGraphics(PS2Runtime& runtime);

}  // namespace vektest
