// The drive calls that keep or report state: initialisation, mode, status,
// error, position, tray and TOC.

#include <cstring>

#include "cdvd/cd_read.h"
#include "cdvd/cd_state.h"
#include "runtime/guest_range.h"
#include "runtime/r5900_context.h"

namespace ps2_stubs {

namespace {
constexpr int32_t kCdStatusPaused = 6;
constexpr size_t kTocBytes = 1024;
}  // namespace

void sceCdInit(uint8_t*, R5900Context* ctx, PS2Runtime*) {
    CdState& state = cdState();
    state.initialized = true;
    state.lastError = false;
    state.stream.resetToDefaults();
    ctx->setV0Signed(1);
}

void sceCdMmode(uint8_t*, R5900Context* ctx, PS2Runtime*) {
    cdState().mode = ctx->u32(kRegA0);
    ctx->setV0Signed(1);
}

void sceCdStatus(uint8_t*, R5900Context* ctx, PS2Runtime*) {
    ctx->setV0Signed(cdState().initialized ? kCdStatusPaused : 0);
}

void sceCdGetError(uint8_t*, R5900Context* ctx, PS2Runtime*) { ctx->setV0Signed(cdState().lastError ? -1 : 0); }

void sceCdGetReadPos(uint8_t*, R5900Context* ctx, PS2Runtime*) {
    ctx->setV0Signed(static_cast<int32_t>(cdState().streamingLbn.load()));
}

void sceCdTrayReq(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
    if (uint8_t* traycnt = guest_range::guestRangeToHost(rdram, ctx->u32(kRegA1), sizeof(uint32_t))) {
        std::memset(traycnt, 0, sizeof(uint32_t));
    }
    ctx->setV0Signed(1);
}

void sceCdGetToc(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
    // A TOC that would run past the end of its region is not written at all.
    if (uint8_t* toc = guest_range::guestRangeToHost(rdram, ctx->u32(kRegA0), kTocBytes)) {
        std::memset(toc, 0, kTocBytes);
    }
    ctx->setV0Signed(1);
}

}  // namespace ps2_stubs
