#pragma once
// The graphics library handlers' shared state and values: the video
// parameter record (interlace, video mode, field mode, version), the default
// environment values for a frame of width W and height H, and the sending of
// A+D pairs to the GS front end.

#include <atomic>
#include <cstdint>

#include "runtime/guest_function.h"

namespace ps2_stubs {

struct GsVideoParameters {
    uint8_t interlace = 1;
    uint8_t videoMode = 2;
    uint8_t fieldMode = 1;
    uint8_t version = 3;
};

GsVideoParameters gsVideoParameters();
void setGsVideoParameters(const GsVideoParameters& parameters);
// Back to the start-up values (interlace 1, mode 2, field mode 1, version 3).
void resetGsVideoParameters();

// The default environments' values.
uint32_t gsFrameBufferWidth(uint32_t width);  // ceil(W / 64), 6 bits
uint64_t gsDefaultXyOffset(uint32_t width, uint32_t height);
uint64_t gsDefaultScissor(uint32_t width, uint32_t height);
uint64_t gsDoubleBufferDisplay(uint32_t width, uint32_t height);
uint64_t gsDefaultSmode2();
uint64_t gsDefaultTest(uint32_t ztest);
uint64_t gsDefaultZbuf(uint32_t zpsm, uint32_t ztest, uint32_t depthBase);
// The depth base in pages (9 bits) for the raw w and h and the frame PSM.
uint32_t gsDepthBase(uint32_t psm, uint32_t width, uint32_t height);

// One A+D pair as the records carry it: the value, then the register number.
struct GsAdPair {
    uint64_t value;
    uint64_t reg;
};

// When the runtime is bound: each pair after the wait for VU1, into the GS
// front end's register set.
void applyGsEnvPacket(PS2Runtime* runtime, const GsAdPair* pairs, uint32_t count = 8);

// The stack word at sp + offset (0 when it has no host memory).
uint32_t gsStackWord(uint8_t* rdram, const R5900Context* ctx, uint32_t offset);

}  // namespace ps2_stubs
