// Fills GuestFunctionTable with the demo title: every function entry and
// every resume point has its own slot.
#include "demo/demo_layout.h"
#include "demo/demo_pad_layout.h"
#include "demo/guest/demo_guest.h"
#include "runtime/guest_code.h"
#include "runtime/guest_function_table.h"

// Each pc at which a guest function can be entered or resumed needs a slot, because a function
// that returns early leaves its continuation in ctx->pc and picks the matching case when called
// again. A new call, syscall or loop head in a guest function therefore needs its pc added here
// too.
void registerGuestCode(PS2Runtime&) {
    GuestFunctionTable& table = guestFunctionTable();
    // The slots are of three kinds: 0x100028 is the return of the jal at 0x100020 (site + 8),
    // 0x10002C is a syscall site that a blocked thread re-enters, and 0x100060 is a loop head.
    for (const uint32_t pc : {demo::kFiniteEntry, 0x100028u, 0x10002Cu, 0x100038u, 0x100044u, 0x100050u, 0x100060u,
                              0x100068u, 0x100070u, 0x10009Cu, 0x1000A8u, 0x1000CCu}) {
        table.set(pc, &demo::finiteMain);
    }
    for (const uint32_t pc : {demo::kWorkerEntry, 0x100210u, 0x100214u, 0x100228u, 0x100230u, 0x100240u}) {
        table.set(pc, &demo::worker);
    }
    // Makes no calls and has no loop, so its entry is its only slot.
    table.set(demo::kWorkEntry, &demo::work);
    for (const uint32_t pc : {demo::kEndlessEntry, 0x100808u, 0x100820u, 0x100840u, 0x100858u, 0x100870u, 0x100878u,
                              0x10087Cu, 0x100884u}) {
        table.set(pc, &demo::endlessMain);
    }
    for (const uint32_t pc : {demo::kDrawFrameEntry, 0x100908u, 0x100918u, 0x100924u, 0x100928u, 0x10093Cu, 0x100940u,
                              0x100948u, 0x100950u, 0x100958u, 0x100964u}) {
        table.set(pc, &demo::drawFrame);
    }
    for (const demo::BoundEntry& entry : demo::graphicsEntries()) table.set(entry.pc, entry.function);
    for (const uint32_t pc : {demo::kPadStepEntry, 0x100D90u, 0x100DA0u, 0x100DB0u}) table.set(pc, &demo::padStep);
    for (const demo::BoundEntry& entry : demo::padEntries()) table.set(entry.pc, entry.function);
    for (const uint32_t pc : {demo::kPictureEntry, 0x100A08u, 0x100A30u, 0x100A44u}) table.set(pc, &demo::pictureMain);
    table.set(demo::kPutsEntry, &demo::boundPuts);
    table.set(demo::kExitEntry, &demo::boundExit);
    table.set(demo::kSyncVEntry, &demo::boundSyncV);
}
