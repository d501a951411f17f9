// The drive calls with a fixed answer: every command has finished when its
// handler returns, the disc is always ready, and no callback is ever called.

#include "cdvd/cd_read_fixed.h"

#include "cdvd/cd_read.h"
#include "runtime/r5900_context.h"
#include "runtime/stub_reporter.h"

namespace ps2_stubs {

namespace {
// Shared by sceCdDiskReady and sceCdNcmdDiskReady, so the two calls cannot give different answers.
constexpr int32_t kDiskReady = 2;
constexpr int32_t kDiskTypePs2Dvd = 0x14;
}  // namespace

void sceCdInitEeCB(uint8_t*, R5900Context* ctx, PS2Runtime*) { ctx->setV0Signed(1); }
void sceCdDiskReady(uint8_t*, R5900Context* ctx, PS2Runtime*) { ctx->setV0Signed(kDiskReady); }
void sceCdNcmdDiskReady(uint8_t*, R5900Context* ctx, PS2Runtime*) { ctx->setV0Signed(kDiskReady); }
void sceCdGetDiskType(uint8_t*, R5900Context* ctx, PS2Runtime*) { ctx->setV0Signed(kDiskTypePs2Dvd); }
// No register is read, so a poll and a wait both get 0 at once. This holds only while every drive
// command completes its work before its handler returns.
void sceCdSync(uint8_t*, R5900Context* ctx, PS2Runtime*) { ctx->setV0(0); }
void sceCdSyncS(uint8_t*, R5900Context* ctx, PS2Runtime*) { ctx->setV0(0); }
void sceCdCallback(uint8_t*, R5900Context* ctx, PS2Runtime*) { ctx->setV0(0); }
void sceCdDelayThread(uint8_t*, R5900Context* ctx, PS2Runtime*) { ctx->setV0(0); }
void sceCdApplyNCmd(uint8_t*, R5900Context* ctx, PS2Runtime*) { ctx->setV0Signed(1); }
void sceCdBreak(uint8_t*, R5900Context* ctx, PS2Runtime*) { ctx->setV0Signed(1); }
void sceCdChangeThreadPriority(uint8_t*, R5900Context* ctx, PS2Runtime*) { ctx->setV0Signed(1); }
// Pause, standby and stop leave CdState alone: the drive position and a running stream stay as
// they were. The stream is halted through sceCdStPause and sceCdStStop.
void sceCdPause(uint8_t*, R5900Context* ctx, PS2Runtime*) { ctx->setV0Signed(1); }
void sceCdStandby(uint8_t*, R5900Context* ctx, PS2Runtime*) { ctx->setV0Signed(1); }
void sceCdStop(uint8_t*, R5900Context* ctx, PS2Runtime*) { ctx->setV0Signed(1); }
void sceCdStream(uint8_t*, R5900Context* ctx, PS2Runtime*) { ctx->setV0Signed(1); }

// The context is passed on unchanged, so whatever sceCdRead leaves in it is the answer here too.
void sceCdReadIOPm(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) { sceCdRead(rdram, ctx, runtime); }

// Sets no result itself: v0 is what the reporter leaves there. The name string must match the
// handler, as it is what tells this report from that of sceCdRM.
void sceCdRI(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    unimplementedStub("sceCdRI", rdram, ctx, runtime);
}
void sceCdRM(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    unimplementedStub("sceCdRM", rdram, ctx, runtime);
}

}  // namespace ps2_stubs
