/*
 * Adapts library handlers to the calling form of guest routines, so that guest code can reach them
 * through a jal to a fixed address. Each wrapper is an instance of one template that sets the
 * return and runs its handler; the graphics and DMA ones are listed by address in a table, while
 * puts, exit and sceGsSyncV are functions of their own.
 */
#include "demo/demo_layout.h"
#include "demo/guest/demo_guest.h"
#include "graphics/handlers.h"
#include "graphics/gs_sync_calls.h"
#include "stubs/fs_system_stubs.h"
#include "stubs/guest_stdio.h"

namespace demo {

namespace {

// pc = ra, then the handler: a library routine's bound entry.
template <GuestFunction handler>
void bound(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    // Set before the call, so a handler that writes pc itself has the last word.
    ctx->pc = reg(ctx, kRegRa);
    handler(rdram, ctx, runtime);
}

}  // namespace

void boundPuts(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) { bound<&ps2_stubs::puts>(rdram, ctx, runtime); }
void boundExit(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) { bound<&ps2_stubs::exit>(rdram, ctx, runtime); }
void boundSyncV(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    bound<&ps2_stubs::sceGsSyncV>(rdram, ctx, runtime);
}

// The addresses are the ones the guest code passes to jal, so both sides must keep using the
// demo_layout.h constants.
const BoundEntry kGraphicsEntries[] = {
    {kResetGraphEntry, &bound<&ps2_stubs::sceGsResetGraph>},
    {kSetDefDBuffDcEntry, &bound<&ps2_stubs::sceGsSetDefDBuffDc>},
    {kSwapDBuffDcEntry, &bound<&ps2_stubs::sceGsSwapDBuffDc>},
    {kExecLoadImageEntry, &bound<&ps2_stubs::sceGsExecLoadImage>},
    {kGifPkInitEntry, &bound<&ps2_stubs::sceGifPkInit>},
    {kGifPkCntEntry, &bound<&ps2_stubs::sceGifPkCnt>},
    {kGifPkOpenGifTagEntry, &bound<&ps2_stubs::sceGifPkOpenGifTag>},
    {kGifPkAddGsADEntry, &bound<&ps2_stubs::sceGifPkAddGsAD>},
    {kGifPkCloseGifTagEntry, &bound<&ps2_stubs::sceGifPkCloseGifTag>},
    {kGifPkEndEntry, &bound<&ps2_stubs::sceGifPkEnd>},
    {kGifPkTerminateEntry, &bound<&ps2_stubs::sceGifPkTerminate>},
    {kDmaSendEntry, &bound<&ps2_stubs::sceDmaSend>},
};

// A view of the static table, not a copy; it stays valid while the program runs.
std::span<const BoundEntry> graphicsEntries() { return kGraphicsEntries; }

}  // namespace demo
