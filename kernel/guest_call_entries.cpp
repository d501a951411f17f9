// The entries besides guestBranch that generated code calls on the runtime:
// the slow-path memory wrappers, guest exceptions, the SYSCALL entry, the TLB
// instructions, the end of ERET and the charging of guest cycles; plus the
// offered entries without a caller in the game (interrupt delivery, posted
// scheduler events). The DMA kick belongs to dma/ and the VU0
// microprogram call to vu/.

#include <algorithm>
#include <exception>
#include <stdexcept>

#include "kernel/ee_scheduler.h"
#include "kernel/guest_time.h"
#include "kernel/ps2_syscalls.h"
#include "runtime/ps2_runtime.h"

namespace {

constexpr uint32_t kExcTlbLoad = 2;
constexpr uint32_t kExcAddressLoad = 4;
constexpr uint32_t kExcAddressStore = 5;
constexpr uint32_t kExcBreakpoint = 9;
constexpr uint32_t kExcRefusedTlb = 10;
constexpr uint32_t kExcOverflow = 12;
constexpr uint32_t kExcTrap = 13;

constexpr uint32_t kStatusExl = 1u << 1;
constexpr uint32_t kStatusBev = 1u << 22;
constexpr uint32_t kCauseBd = 1u << 31;
constexpr uint32_t kIndexProbeMiss = 1u << 31;

constexpr uint32_t kVectorBootstrap = 0xBFC00200;
constexpr uint32_t kVectorTlbRefill = 0x80000000;
constexpr uint32_t kVectorGeneral = 0x80000080;


constexpr const char* kDelaySlotSyscallText =
    "Attempted to execute a syscall inside a branch delay slot! This breaks the atomic basic block "
    "model and is structurally unsupported by the emulator.";

// A slow-path access whose guest-memory fault becomes the address-error
// exception: a read then answers zero, a write stores nothing.
template <typename Read>
auto guardedRead(PS2Runtime& runtime, R5900Context* ctx, Read&& read) -> decltype(read()) {
    try {
        return read();
    } catch (const std::exception&) {
        runtime.raiseGuestException(ctx, kExcAddressLoad);
        return {};
    }
}

template <typename Write>
bool guardedWrite(PS2Runtime& runtime, R5900Context* ctx, Write&& write) {
    try {
        write();
        return true;
    } catch (const std::exception&) {
        runtime.raiseGuestException(ctx, kExcAddressStore);
        return false;
    }
}

}  // namespace

// --- slow-path memory -------------------------------------------------------

uint8_t PS2Runtime::guestRead8(uint8_t*, R5900Context* ctx, uint32_t address) {
    return guardedRead(*this, ctx, [&] { return memory.read8(address); });
}

uint16_t PS2Runtime::guestRead16(uint8_t*, R5900Context* ctx, uint32_t address) {
    return guardedRead(*this, ctx, [&] { return memory.read16(address); });
}

uint32_t PS2Runtime::guestRead32(uint8_t*, R5900Context* ctx, uint32_t address) {
    return guardedRead(*this, ctx, [&] { return memory.read32(address); });
}

uint64_t PS2Runtime::guestRead64(uint8_t*, R5900Context* ctx, uint32_t address) {
    return guardedRead(*this, ctx, [&] { return memory.read64(address); });
}

GuestReg128 PS2Runtime::guestRead128(uint8_t*, R5900Context* ctx, uint32_t address) {
    return guardedRead(*this, ctx, [&] { return memory.read128(address); });
}

void PS2Runtime::guestWrite8(uint8_t*, R5900Context* ctx, uint32_t address, uint8_t value) {
    guardedWrite(*this, ctx, [&] { memory.write8(address, value); });
}

void PS2Runtime::guestWrite16(uint8_t*, R5900Context* ctx, uint32_t address, uint16_t value) {
    guardedWrite(*this, ctx, [&] { memory.write16(address, value); });
}

// Only a 32-bit store delivers the DMAC causes it produced; the other widths
// leave them pending for the next delivery.
void PS2Runtime::guestWrite32(uint8_t* rdram, R5900Context* ctx, uint32_t address, uint32_t value) {
    if (guardedWrite(*this, ctx, [&] { memory.write32(address, value); })) deliverPendingInterrupts(rdram, ctx);
}

void PS2Runtime::guestWrite64(uint8_t*, R5900Context* ctx, uint32_t address, uint64_t value) {
    guardedWrite(*this, ctx, [&] { memory.write64(address, value); });
}

void PS2Runtime::guestWrite128(uint8_t*, R5900Context* ctx, uint32_t address, const GuestReg128& value) {
    guardedWrite(*this, ctx, [&] { memory.write128(address, value); });
}

void PS2Runtime::deliverPendingInterrupts(uint8_t* rdram, R5900Context*) {
    if (!memory.hasPendingInterrupts()) return;
    for (uint32_t cause : memory.takePendingInterrupts()) ps2_syscalls::raiseInterrupt(rdram, this, cause);
}

// --- exceptions -------------------------------------------------------------

// Records the exception in COP0 and points pc at its vector; the generated
// code goes on with its next instruction, so no guest handler runs.
void PS2Runtime::raiseGuestException(R5900Context* ctx, uint32_t code) {
    const bool inDelaySlot = ctx->inDelaySlot != 0;
    uint32_t* cop0 = ctx->cop0;
    cop0[kCop0EPC] = inDelaySlot ? ctx->branchPc : ctx->pc;
    uint32_t cause = (cop0[kCop0Cause] & 0x7FFFFF83u) | ((code & 0x1Fu) << 2);
    if (inDelaySlot) cause |= kCauseBd;
    cop0[kCop0Cause] = cause;
    cop0[kCop0Status] |= kStatusExl;
    if (cop0[kCop0Status] & kStatusBev) {
        ctx->pc = kVectorBootstrap;
    } else {
        ctx->pc = code == kExcTlbLoad ? kVectorTlbRefill : kVectorGeneral;
    }
    ctx->inDelaySlot = 0;
}

void PS2Runtime::raiseBreak(uint8_t*, R5900Context* ctx) { raiseGuestException(ctx, kExcBreakpoint); }

void PS2Runtime::raiseOverflow(uint8_t*, R5900Context* ctx) { raiseGuestException(ctx, kExcOverflow); }

void PS2Runtime::raiseTrap(uint8_t*, R5900Context* ctx) { raiseGuestException(ctx, kExcTrap); }

// --- syscall entry ----------------------------------------------------------

namespace {

[[noreturn, gnu::cold, gnu::noinline]] void refuseDelaySlotSyscall() {
    throw std::runtime_error(kDelaySlotSyscallText);
}

// The rare ends of a syscall: an override set by SetSyscall, or a number
// without a handler. Kept apart so that the common path saves no register and
// ends in a jump to its handler.
[[gnu::cold, gnu::noinline]] void handleSyscallRarely(PS2Runtime* runtime, uint8_t* rdram, R5900Context* ctx,
                                                      uint32_t code, int32_t number) {
    if (!ps2_syscalls::dispatchSyscall(number, rdram, ctx, runtime)) {
        ps2_syscalls::unimplementedSyscall(rdram, ctx, runtime, code);
    }
}

}  // namespace

void PS2Runtime::handleSyscall(uint8_t* rdram, R5900Context* ctx, uint32_t code) {
    if (ctx->inDelaySlot != 0) [[unlikely]] refuseDelaySlotSyscall();
    const int32_t number = code != 0 ? static_cast<int32_t>(code) : ctx->s32(kRegV1);
    const GuestFunction handler = ps2_syscalls::syscallHandler(number);
    if (handler != nullptr && syscallOverrideCount.load(std::memory_order_acquire) == 0) [[likely]] {
        return handler(rdram, ctx, this);
    }
    handleSyscallRarely(this, rdram, ctx, code, number);
}

// --- TLB instructions ---------------------------------------------------------

namespace {
// Writes the entry described by EntryHi, EntryLo0 and PageMask at index.
bool writeTlbEntry(GuestMemory& memory, const R5900Context* ctx, uint32_t index) {
    const uint32_t* cop0 = ctx->cop0;
    return memory.tlbWrite(index, cop0[kCop0EntryHi] & ~0xFFFu, (cop0[kCop0EntryLo0] >> 6) & 0xFFFFFu,
                           cop0[kCop0PageMask] & 0x1FFE000u, ((cop0[kCop0EntryLo0] >> 1) & 1u) != 0);
}
}  // namespace

void PS2Runtime::tlbWriteIndexed(uint8_t*, R5900Context* ctx) {
    const uint32_t index = ctx->cop0[kCop0Index] & 0x3Fu;
    if (index >= GuestMemory::kTlbEntries || !writeTlbEntry(memory, ctx, index)) {
        raiseGuestException(ctx, kExcRefusedTlb);
    }
}

void PS2Runtime::tlbWriteRandom(uint8_t*, R5900Context* ctx) {
    constexpr uint32_t n = GuestMemory::kTlbEntries;
    uint32_t* cop0 = ctx->cop0;
    const uint32_t wiredFloor = std::min(n - 1, cop0[kCop0Wired]);
    const uint32_t fromRandom = cop0[kCop0Random] % n;
    const uint32_t index = std::max(fromRandom, wiredFloor);
    if (!writeTlbEntry(memory, ctx, index)) {
        raiseGuestException(ctx, kExcRefusedTlb);
        return;
    }
    cop0[kCop0Index] = (cop0[kCop0Index] & ~0x3Fu) | index;
    cop0[kCop0Random] = fromRandom > wiredFloor ? index - 1 : n - 1;
}

void PS2Runtime::tlbRead(uint8_t*, R5900Context* ctx) {
    uint32_t* cop0 = ctx->cop0;
    GuestTlbEntry entry;
    if (!memory.tlbRead(cop0[kCop0Index] & 0x3Fu, entry)) {
        raiseGuestException(ctx, kExcRefusedTlb);
        return;
    }
    cop0[kCop0EntryHi] = (entry.virtualPage & ~0xFFFu) | (cop0[kCop0EntryHi] & 0xFFFu);
    cop0[kCop0EntryLo0] = (cop0[kCop0EntryLo0] & 0xFC00003Du) | ((entry.frameNumber & 0xFFFFFu) << 6) |
                          (entry.valid ? 2u : 0u);
    cop0[kCop0PageMask] = entry.pageMask & 0x1FFE000u;
}

void PS2Runtime::tlbProbe(uint8_t*, R5900Context* ctx) {
    uint32_t* cop0 = ctx->cop0;
    const int32_t index = memory.tlbProbe(cop0[kCop0EntryHi] & ~0xFFFu);
    if (index < 0) {
        cop0[kCop0Index] |= kIndexProbeMiss;
    } else {
        cop0[kCop0Index] = (cop0[kCop0Index] & ~(0x3Fu | kIndexProbeMiss)) | static_cast<uint32_t>(index);
    }
}

// The generated ERET has already chosen pc and cleared EXL/ERL.
void PS2Runtime::finishEret(uint8_t*, R5900Context* ctx) {
    ctx->eretScratch[0] = 0;
    ctx->eretScratch[1] = 0;
}

// --- cycles and scheduler events --------------------------------------------

bool PS2Runtime::attendScheduler() { return schedulerPtr->chargeReachedAttention(); }

void PS2Runtime::postSchedulerEvent(const EeEvent& event) { schedulerPtr->postEvent(event); }
