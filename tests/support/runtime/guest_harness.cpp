/*
 * Runs guest functions one dispatch at a time for tests. Registration swaps an entry of the
 * process-wide function table and keeps the old one in saved_, which the destructor puts back. A
 * dispatch looks up ctx_.pc and hands the function the memory, context and runtime; the function
 * moves pc itself, which is what drives runUntil.
 */
#include "tests/support/runtime/guest_harness.h"

#include <cstring>
#include <stdexcept>
#include <string>

#include "runtime/guest_function_table.h"

namespace vektest {

namespace {
constexpr uint32_t kRdramMask = 0x1FFFFFF;
}

GuestHarness::GuestHarness() : runtime_(makeGuestRuntime()) {
    if (!runtime_->memory.initialize(0x2000000)) throw std::runtime_error("guest memory did not initialize");
    ctx_.resetToFresh();
    ctx_.gpr[kRegSp].u64[0] = kInitialSp;
}

GuestHarness::~GuestHarness() {
    // Newest first, so a pc registered twice ends with the entry saved first, the one from before
    // this harness.
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) guestFunctionTable().set(it->pc, it->previous);
}

void GuestHarness::registerFunction(uint32_t pc, GuestFunction fn) {
    if (!GuestFunctionTable::covers(pc)) throw std::runtime_error("guest PC outside the function table");
    saved_.push_back({pc, guestFunctionTable().find(pc)});
    guestFunctionTable().set(pc, fn);
}

void GuestHarness::dispatchOnce() {
    GuestFunction fn = runtime_->lookupGuestFunction(ctx_.pc);
    fn(rdram(), &ctx_, runtime_.get());
}

int GuestHarness::runUntil(uint32_t stopPc, int maxDispatches) {
    int dispatches = 0;
    // The stop PC is tested before the limit, so arriving on exactly the last allowed dispatch
    // returns instead of throwing.
    while (ctx_.pc != stopPc && ctx_.pc != 0 && !runtime_->isStopRequested() &&
           runtime_->hasGuestFunction(ctx_.pc)) {
        if (dispatches == maxDispatches) {
            throw std::runtime_error("guest run did not reach its stop PC after " + std::to_string(maxDispatches) +
                                     " dispatches");
        }
        ++dispatches;
        dispatchOnce();
    }
    return dispatches;
}

void GuestHarness::write32(uint32_t address, uint32_t value) { writeBytes(address, &value, sizeof(value)); }

uint32_t GuestHarness::read32(uint32_t address) {
    uint32_t value = 0;
    std::memcpy(&value, rdram() + (address & kRdramMask), sizeof(value));
    return value;
}

void GuestHarness::writeBytes(uint32_t address, const void* bytes, size_t size) {
    const uint32_t offset = address & kRdramMask;
    // Four bytes at offset 0x1FFFFFC sum to 0x2000000 and still fit.
    if (offset + size > 0x2000000) throw std::runtime_error("write past the end of RDRAM");
    std::memcpy(rdram() + offset, bytes, size);
}

}  // namespace vektest
