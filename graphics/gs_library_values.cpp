/*
 * Keeps one process-wide record of the video parameters and computes default GS register values
 * from sizes, formats and that record. The interlace and field mode stored last feed
 * gsDefaultSmode2 and gsDepthBase, so they must be set before those are called. applyGsEnvPacket
 * sends finished register and value pairs to the GS, and gsStackWord fetches call arguments that
 * the guest left on its stack.
 */
#include <cstring>

#include "gs/front_end.h"
#include "graphics/gs_library.h"
#include "runtime/guest_range.h"
#include "runtime/ps2_runtime.h"
#include "runtime/r5900_context.h"

namespace ps2_stubs {

namespace {

// The four bytes in one word, so that the record is read and changed whole.
std::atomic<uint32_t> packedParameters{0x03020101u};

// Must mirror the shifts in gsVideoParameters: 0x03020101 is interlace 1, video mode 1, field mode
// 2, version 3.
uint32_t pack(const GsVideoParameters& p) {
    return uint32_t{p.interlace} | uint32_t{p.videoMode} << 8 | uint32_t{p.fieldMode} << 16 |
           uint32_t{p.version} << 24;
}

}  // namespace

GsVideoParameters gsVideoParameters() {
    const uint32_t word = packedParameters.load(std::memory_order_acquire);
    GsVideoParameters p;
    p.interlace = static_cast<uint8_t>(word);
    p.videoMode = static_cast<uint8_t>(word >> 8);
    p.fieldMode = static_cast<uint8_t>(word >> 16);
    p.version = static_cast<uint8_t>(word >> 24);
    return p;
}

void setGsVideoParameters(const GsVideoParameters& parameters) {
    packedParameters.store(pack(parameters), std::memory_order_release);
}

void resetGsVideoParameters() { setGsVideoParameters(GsVideoParameters{}); }

// Rounds up to units of 64 pixels: 640 gives 10 and 641 gives 11. Six bits are kept, so 4096 wraps
// to 0.
uint32_t gsFrameBufferWidth(uint32_t width) { return ((width + 63) / 64) & 0x3Fu; }

// Centres the picture on 2048 in 1/16 pixel units: width 640 gives (2048 - 320) * 16 = 27648.
uint64_t gsDefaultXyOffset(uint32_t width, uint32_t height) {
    const uint64_t ofx = ((2048u - width / 2) * 16u) & 0xFFFFu;
    const uint64_t ofy = ((2048u - height / 2) * 16u) & 0xFFFFu;
    return ofx | ofy << 32;
}

uint64_t gsDefaultScissor(uint32_t width, uint32_t height) {
    return uint64_t{(width - 1) & 0x7FFu} << 16 | uint64_t{(height - 1) & 0x7FFu} << 48;
}

uint64_t gsDoubleBufferDisplay(uint32_t width, uint32_t height) {
    return 636u | 32u << 12 | uint64_t{(width - 1) & 0xFFFu} << 32 | uint64_t{(height - 1) & 0x7FFu} << 44;
}

uint64_t gsDefaultSmode2() {
    const GsVideoParameters p = gsVideoParameters();
    return ((uint64_t{p.fieldMode} << 1) & 2u) | (p.interlace & 1u);
}

// Methods 0 and 1 both give 0x30000; method 2 gives 0x50000. Method 0 differs in gsDefaultZbuf,
// which then masks depth writes.
uint64_t gsDefaultTest(uint32_t ztest) {
    const uint32_t method = ztest & 3u;
    return method == 0 ? 0x30000u : (uint64_t{method} << 17 | 0x10000u);
}

uint64_t gsDefaultZbuf(uint32_t zpsm, uint32_t ztest, uint32_t depthBase) {
    const uint64_t mask = (ztest & 3u) == 0 ? 1ull << 32 : 0;
    return uint64_t{zpsm & 0xFu} << 24 | (depthBase & 0x1FFu) | mask;
}

uint32_t gsDepthBase(uint32_t psm, uint32_t width, uint32_t height) {
    const uint32_t rowsPerPage = (psm & 2u) != 0 ? 64 : 32;
    // 640 by 448 with 32 rows per page is 10 * 14 = 140 pages, doubled below to 280 unless
    // interlace is 1 and field mode 0.
    uint64_t pages = uint64_t{(width + 63) / 64} * ((uint64_t{height} + rowsPerPage - 1) / rowsPerPage);
    const GsVideoParameters p = gsVideoParameters();
    if (!(p.interlace == 1 && p.fieldMode == 0)) pages *= 2;
    return static_cast<uint32_t>(pages & 0x1FFu);
}

void applyGsEnvPacket(PS2Runtime* runtime, const GsAdPair* pairs, uint32_t count) {
    if (runtime == nullptr || !runtime->syncCoreSubsystems()) return;
    for (uint32_t i = 0; i < count; ++i) {
        // Waited for before each register, not once for the whole packet.
        runtime->memory.waitVu1Idle();
        runtime->gs->writeRegisterLocked(static_cast<uint8_t>(pairs[i].reg), pairs[i].value);
    }
}

uint32_t gsStackWord(uint8_t* rdram, const R5900Context* ctx, uint32_t offset) {
    const uint8_t* host = guest_range::guestRangeToHost(rdram, ctx->u32(kRegSp) + offset, 4);
    uint32_t value = 0;
    if (host != nullptr) std::memcpy(&value, host, 4);
    return value;
}

}  // namespace ps2_stubs
