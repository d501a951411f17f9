// The cdvdman exports: the table of what each one does, the completion that
// reads and seeks signal, and the sub-operations of export 50.

#include "iop/cdvdman.h"

#include "iop/memory.h"
#include "iop/thread_manager.h"

namespace kovu::iop::detail {

IopCdvdman::~IopCdvdman() { closeHostFiles(); }

void IopCdvdman::reset() {
    // Must come before disc_ is replaced, because the entries of the old disc hold the open host
    // file handles.
    closeHostFiles();
    source_ = Source::Undecided;
    virtualAttempted_ = false;
    virtualBuilt_ = false;
    disc_ = VirtualDisc();
    callback_ = 0;
    callbackGp_ = 0;
    pending_ = {};
    hasPending_ = false;
    error_ = 0;
    seekPosition_ = 0;
    modeValue_ = 0;
    storedWord_ = 0;
    stored75_ = 0;
    eventFlag_ = 0;
}

// There is one slot, not a queue: a completion signalled before the previous one was taken
// replaces it.
std::optional<IopCdvdman::PendingCallback> IopCdvdman::takePendingCallback() {
    if (!hasPending_) return std::nullopt;
    hasPending_ = false;
    return pending_;
}

// The callback does not run here; it is left for takePendingCallback. It gets the gp stored when
// it was registered, not that of the caller who started the read or seek, so it finds its own
// module's globals.
void IopCdvdman::signalCompletion(uint32_t reason, uint32_t /*gp*/) {
    if (eventFlag_ != 0) threads_.setEventFlagBits(eventFlag_, kEventBits);
    if (callback_ != 0) {
        pending_ = {callback_, callbackGp_, reason};
        hasPending_ = true;
    }
}

uint32_t IopCdvdman::handleExport50(uint32_t selector, uint32_t address) {
    const auto errorByte = [this] { return static_cast<uint32_t>(static_cast<uint8_t>(error_)); };
    // The selector is compared as signed, so 0xFFFFFFFF is -1. Selectors 0 to 2 store the mode,
    // and -1 returns it unchanged.
    switch (static_cast<int32_t>(selector)) {
    case 0:
    case 1:
    case 2:
        if (address != 0) memory_.write32(address, errorByte());
        modeValue_ = selector;
        return selector;
    case -1:
        if (address != 0) memory_.write32(address, errorByte());
        return modeValue_;
    case -2:
        error_ = address != 0 ? memory_.read8(address) : 0;
        return static_cast<uint32_t>(error_);
    case -9: return 550;
    case -11:
        // The flag is created at the first request and its id is reused afterwards. Until then
        // signalCompletion has no flag to set.
        if (eventFlag_ == 0) eventFlag_ = threads_.createEventFlag(2, 0, kEventBits);
        return static_cast<uint32_t>(eventFlag_);
    case -15: return 15000;
    case -17: return 5000;
    case -18:
        storedWord_ = address != 0 ? memory_.read32(address) : 0;
        return 0;
    case -23: return address != 0 ? memory_.read32(address) : 0;
    default: return 0;
    }
}

bool IopCdvdman::handle(uint32_t exportIndex, IopCpuContext& ctx) {
    const uint32_t a0 = ctx.gpr[iop_reg::kA0];
    const uint32_t a1 = ctx.gpr[iop_reg::kA1];
    const uint32_t gp = ctx.gpr[iop_reg::kGp];
    uint32_t& v0 = ctx.gpr[iop_reg::kV0];
    switch (exportIndex) {
    case 4:  // initialise
        error_ = 0;
        // With 5 the callback stays registered. Any other value removes it together with a waiting
        // completion, which would otherwise still call the old function.
        if (a0 != 5) {
            callback_ = 0;
            callbackGp_ = 0;
            hasPending_ = false;
        }
        v0 = 1;
        return true;
    case 5: v0 = 1; return true;
    case 6:  // read sectors
        // A failed read signals nothing; the caller sees 0 here and can fetch the error code
        // through export 8.
        if (readSectors(a0, a1, ctx.gpr[iop_reg::kA2])) {
            signalCompletion(kReasonRead, gp);
            v0 = 1;
        } else {
            v0 = 0;
        }
        return true;
    case 7:  // seek
        seekPosition_ = a0;
        error_ = 0;
        signalCompletion(kReasonSeek, gp);
        v0 = 1;
        return true;
    case 8: v0 = static_cast<uint32_t>(error_); return true;
    case 10: v0 = searchFile(a0, a1) ? 1 : 0; return true;
    case 11: v0 = 0; return true;
    case 12: v0 = 20; return true;
    case 13: v0 = 2; return true;
    case 28: v0 = 10; return true;
    case 37:  // set callback
        // The old callback is returned, so it must be read before it is overwritten. A new value
        // of 0 turns callbacks off.
        v0 = callback_;
        callback_ = a0;
        callbackGp_ = gp;
        return true;
    case 50: v0 = handleExport50(a0, a1); return true;
    case 75:
        stored75_ = a0;
        v0 = 1;
        return true;
    // False means the export is not handled here, and v0 is left as it was.
    default: return false;
    }
}

}  // namespace kovu::iop::detail
