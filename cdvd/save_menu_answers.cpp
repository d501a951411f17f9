// The game's save-menu routines answered with fixed values, and the
// file-selection index they keep in the card state.

#include "cdvd/save_menu_answers.h"

#include <atomic>
#include <string>

#include "cdvd/memory_card.h"
#include "cdvd/memory_card_state.h"
#include "runtime/r5900_context.h"

namespace ps2_stubs {

namespace {

// The index is an atomic outside the card mutex's protection, so the handlers below reach it
// without locking.
std::atomic<int32_t>& selection() { return mcCardState().saveMenuSelection; }

// Each store in these handlers passes through the clamp, which keeps the index in range from its
// initial 0 on. Relaxed order is enough because no other data is published through the index.
void setSelection(int64_t index) { selection().store(mcClampSelection(index), std::memory_order_relaxed); }

}  // namespace

int32_t mcClampSelection(int64_t index) {
    // Testing against 0 works because the minimum, -1, is the only negative value allowed; a lower
    // minimum would need another test here. So -5 and -1 both give -1.
    if (index < 0) return kMcSelectionMin;
    // Both bounds are tested on the 64-bit value, so the cast below can't change it: 40 gives 15,
    // and so does a value beyond 32 bits.
    if (index > kMcSelectionMax) return kMcSelectionMax;
    return static_cast<int32_t>(index);
}

// --- drawings and messages: nothing to do ------------------------------------
void mcCallMessageTypeSe(uint8_t*, R5900Context* ctx, PS2Runtime*) { ctx->setV0(0); }
// The handlers in this group read no argument and no guest memory; setting v0 is their whole
// effect. The unused parameters stay because all handlers share one signature.
void mcDispFileName(uint8_t*, R5900Context* ctx, PS2Runtime*) { ctx->setV0(0); }
void mcDispFileNumber(uint8_t*, R5900Context* ctx, PS2Runtime*) { ctx->setV0(0); }
void mcDisplayFileSelectWindow(uint8_t*, R5900Context* ctx, PS2Runtime*) { ctx->setV0(0); }
void mcDisplaySelectFileInfo(uint8_t*, R5900Context* ctx, PS2Runtime*) { ctx->setV0(0); }
void mcDisplaySelectFileInfoMesCount(uint8_t*, R5900Context* ctx, PS2Runtime*) { ctx->setV0(0); }
void mcDispWindowCurSol(uint8_t*, R5900Context* ctx, PS2Runtime*) { ctx->setV0(0); }
void mcDispWindowFoundtion(uint8_t*, R5900Context* ctx, PS2Runtime*) { ctx->setV0(0); }
void mceGetInfoApdx(uint8_t*, R5900Context* ctx, PS2Runtime*) { ctx->setV0(0); }
void mceIntrReadFixAlign(uint8_t*, R5900Context* ctx, PS2Runtime*) { ctx->setV0(0); }
void mceStorePwd(uint8_t*, R5900Context* ctx, PS2Runtime*) { ctx->setV0(0); }
// No directory information is written to guest memory; the game gets only the 0 in v0.
void mcGetPortSelectDirInfo(uint8_t*, R5900Context* ctx, PS2Runtime*) { ctx->setV0(0); }
void mcSetStringSaveFile(uint8_t*, R5900Context* ctx, PS2Runtime*) { ctx->setV0(0); }
void mcSetTyepWriteMode(uint8_t*, R5900Context* ctx, PS2Runtime*) { ctx->setV0(0); }

// --- checks and starts: always possible, always done -------------------------
void mcCheckReadStartConfigFile(uint8_t*, R5900Context* ctx, PS2Runtime*) { ctx->setV0(1); }
// The 1 is given on the first call without looking at the card state, so a caller that waits for
// it goes on at once.
void mcCheckReadStartSaveFile(uint8_t*, R5900Context* ctx, PS2Runtime*) { ctx->setV0(1); }
void mcCheckWriteStartConfigFile(uint8_t*, R5900Context* ctx, PS2Runtime*) { ctx->setV0(1); }
void mcCheckWriteStartSaveFile(uint8_t*, R5900Context* ctx, PS2Runtime*) { ctx->setV0(1); }
void mcCreateConfigInit(uint8_t*, R5900Context* ctx, PS2Runtime*) { ctx->setV0(1); }
void mcCreateFileSelectWindow(uint8_t*, R5900Context* ctx, PS2Runtime*) { ctx->setV0(1); }
void mcCreateIconInit(uint8_t*, R5900Context* ctx, PS2Runtime*) { ctx->setV0(1); }
void mcCreateSaveFileInit(uint8_t*, R5900Context* ctx, PS2Runtime*) { ctx->setV0(1); }
void mcNewCreateConfigFile(uint8_t*, R5900Context* ctx, PS2Runtime*) { ctx->setV0(1); }
void mcNewCreateIcon(uint8_t*, R5900Context* ctx, PS2Runtime*) { ctx->setV0(1); }
// No file is made here and the open-file table is left alone.
void mcNewCreateSaveFile(uint8_t*, R5900Context* ctx, PS2Runtime*) { ctx->setV0(1); }
// No icon bytes are placed in guest memory; only v0 is set.
void mcReadIconData(uint8_t*, R5900Context* ctx, PS2Runtime*) { ctx->setV0(1); }
void mcReadStartConfigFile(uint8_t*, R5900Context* ctx, PS2Runtime*) { ctx->setV0(1); }
void mcReadStartSaveFile(uint8_t*, R5900Context* ctx, PS2Runtime*) { ctx->setV0(1); }
void mcSelectSaveFileCheck(uint8_t*, R5900Context* ctx, PS2Runtime*) { ctx->setV0(1); }
void mcWriteIconData(uint8_t*, R5900Context* ctx, PS2Runtime*) { ctx->setV0(1); }
void mcWriteStartConfigFile(uint8_t*, R5900Context* ctx, PS2Runtime*) { ctx->setV0(1); }
void mcWriteStartSaveFile(uint8_t*, R5900Context* ctx, PS2Runtime*) { ctx->setV0(1); }

// --- capacities --------------------------------------------------------------
void mcGetConfigCapacitySize(uint8_t*, R5900Context* ctx, PS2Runtime*) { ctx->setV0(52); }
// A constant that depends neither on the host's free space nor on what has been saved before.
void mcGetFreeCapacitySize(uint8_t*, R5900Context* ctx, PS2Runtime*) { ctx->setV0(103); }
void mcGetIconCapacitySize(uint8_t*, R5900Context* ctx, PS2Runtime*) { ctx->setV0(964); }
void mcGetIconFileCapacitySize(uint8_t*, R5900Context* ctx, PS2Runtime*) { ctx->setV0(0xB3F8); }
void mcGetSaveFileCapacitySize(uint8_t*, R5900Context* ctx, PS2Runtime*) { ctx->setV0(0x838); }

// --- the file-selection index ------------------------------------------------
void mcGetFileSelectWindowCursol(uint8_t*, R5900Context* ctx, PS2Runtime*) {
    // The signed setter is used because the index can be -1.
    ctx->setV0Signed(selection().load(std::memory_order_relaxed));
}

void mcMoveFileSelectWindowCursor(uint8_t*, R5900Context* ctx, PS2Runtime*) {
    // Widened to 64 bits so that adding any 32-bit step can't overflow: from 10, a step of
    // 2147483647 ends at 15 instead of wrapping to a negative number.
    const int64_t current = selection().load(std::memory_order_relaxed);
    // The step is signed: from 14, +3 stops at 15; from 0, -5 stops at -1, and a following +1
    // gives 0.
    setSelection(current + ctx->s32(kRegA1));
    ctx->setV0(0);
}

void mcSetFileSelectWindowCursol(uint8_t*, R5900Context* ctx, PS2Runtime*) {
    // The new index comes from the second argument register; a0 is not read. A value outside the
    // range is clamped without telling the game, which gets 0 either way.
    setSelection(ctx->s32(kRegA1));
    ctx->setV0(0);
}

void mcSetFileSelectWindowCursolInit(uint8_t*, R5900Context* ctx, PS2Runtime*) {
    setSelection(0);
    ctx->setV0(0);
}

void mcSelectFileInfoInit(uint8_t*, R5900Context* ctx, PS2Runtime*) {
    // The same reset as in mcSetFileSelectWindowCursolInit, but this routine answers 1.
    setSelection(0);
    ctx->setV0(1);
}

void mcGetStringEnd(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    const uint32_t start = ctx->u32(kRegA0);
    // Only the length of the string is used. With "SAVE" at 0x00100000 the result is 0x00100004,
    // and an empty string gives its own start address.
    const size_t length = mcReadGuestString(rdram, start, runtime).size();
    // The sum is made in unsigned 32-bit arithmetic, where wrapping is defined, and only then
    // turned signed, as the R5900 keeps 32-bit results sign-extended in its registers.
    ctx->setV0Signed(static_cast<int32_t>(start + static_cast<uint32_t>(length)));
}

}  // namespace ps2_stubs
