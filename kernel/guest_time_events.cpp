// What the scheduler's events do on the game thread: the vblank start (the
// frame pulse: vsync count, frame end, vsync words, vsync waiters, the guest
// vsync callback and the VBLANK interrupt), the vblank end, alarm expiry,
// interrupt delivery to the guest's handlers, and the external waits.

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "kernel/ee_scheduler.h"
#include "runtime/guest_range.h"
#include "runtime/ps2_runtime.h"

namespace {

constexpr uint64_t kCsrFieldBit = 0x2000;  // GS CSR FIELD: set on odd vsync counts
constexpr uint32_t kVblankStartCause = 2;
constexpr uint32_t kVblankEndCause = 3;

}  // namespace

// Runs no guest code directly: vblank, interrupt and alarm events queue invocations.
void EeScheduler::handleEvent(const EeEvent& event) {
    switch (event.kind) {
        case EeEventKind::Stop: requestStop(); break;
        case EeEventKind::VblankStart: startVblank(); break;
        case EeEventKind::VblankEnd: raiseInterrupt(EeInterruptController::Intc, kVblankEndCause); break;
        case EeEventKind::WakeWaiters: wakeExternalWaiters(event.id, event.data, 0); break;
        case EeEventKind::AlarmExpiry: expireAlarm(static_cast<int32_t>(event.id)); break;
        case EeEventKind::Unused: break;
    }
}

// The count is raised first because the steps after it use the new value. Waiters are released
// before the guest callback and the interrupt handlers are queued, in that order.
void EeScheduler::startVblank() {
    // fetch_add returns the old value, so adding 1 gives the count this vblank start has just
    // reached.
    const uint64_t count = vsyncCount_.fetch_add(1, std::memory_order_acq_rel) + 1;
    runtime_.memory.vsyncCounter.store(count);
    GuestMemory& memory = runtime_.memory;
    if (memory.graphicsPath.signalFrameEnd != nullptr) memory.graphicsPath.signalFrameEnd(memory);
    runtime_.memory.gsPrivileged.writeMasked(kGsCsr, (count & 1) != 0 ? kCsrFieldBit : 0, kCsrFieldBit);

    if (vsyncFlagAddress_ != 0) writeGuestWord32(vsyncFlagAddress_, 1);
    if (vsyncCountAddress_ != 0) writeGuestWord64(vsyncCountAddress_, count);
    // The registration serves one vblank start; the guest must call setVSyncFlag again to have the
    // words written another time.
    vsyncFlagAddress_ = 0;
    vsyncCountAddress_ = 0;

    releaseVSyncWaiters(count);

    // A callback address without a known guest function is skipped silently. The callback gets the
    // low 32 bits of the count in a0.
    if (vsyncCallback_.handler != 0 && runtime_.hasGuestFunction(vsyncCallback_.handler)) {
        queueInvocation(GuestInvocation::call(GuestInvocationKind::VSyncCallback, vsyncCallback_.handler,
                                              vsyncCallback_.gp, static_cast<uint32_t>(count)));
    }
    raiseInterrupt(EeInterruptController::Intc, kVblankStartCause);
}

// Collects the matching ids first and releases them in a second pass, sorted, so that the order of
// release does not depend on how threads_ is iterated.
void EeScheduler::releaseVSyncWaiters(uint64_t count) {
    std::vector<int32_t> released;
    for (const auto& [id, thread] : threads_) {
        if (!isWaitingState(thread.state) || thread.wait.kind != EeWaitKind::VSync) continue;
        const auto* wait = std::get_if<VSyncWait>(&thread.wait.data);
        // The count must exceed the target: a thread with target 5 stays blocked at count 5 and is
        // released at 6.
        if (wait != nullptr && wait->target < count) released.push_back(id);
    }
    std::sort(released.begin(), released.end());
    for (const int32_t id : released) {
        EeThread& thread = threads_.at(id);
        const VSyncWait wait = std::get<VSyncWait>(thread.wait.data);
        // A negative result asks for the field parity: 1 on an even count, 0 on an odd one.
        const int32_t result = wait.result >= 0 ? wait.result : ((count & 1) == 0 ? 1 : 0);
        releaseWait(thread, result, false);
    }
    publishSnapshot();
}

void EeScheduler::expireAlarm(int32_t alarmId) {
    const auto it = objects_.alarms.find(alarmId);
    if (it == objects_.alarms.end()) return;  // cancelled
    // Copied because the erase destroys the stored alarm. Erasing before the handler is queued
    // makes each alarm fire once.
    const EeAlarm alarm = it->second;
    objects_.alarms.erase(it);
    // The handler receives the id, the low 16 bits of the ticks (0x10005 arrives as 5) and the
    // argument.
    queueInvocation(GuestInvocation::call(GuestInvocationKind::AlarmHandler, alarm.handler, alarm.gp,
                                          static_cast<uint32_t>(alarm.id), alarm.ticks & 0xFFFF, alarm.argument));
}

// Queues one invocation for each enabled handler of the cause, lowest orderKey first. A masked
// cause is dropped here, not kept for later.
void EeScheduler::raiseInterrupt(EeInterruptController controller, uint32_t cause) {
    EeInterruptControllerState& state = objects_.controller(controller);
    // Causes above 31 have no mask bit and skip the test; shifting a 32-bit value that far would
    // be undefined.
    if (cause <= 31 && (state.causeMask & (1u << cause)) == 0) return;

    // These pointers lead into state.handlers, so no handler may be added or removed until the
    // loop below is done.
    std::vector<const EeInterruptHandler*> handlers;
    for (const auto& [id, handler] : state.handlers) {
        if (handler.cause == cause && handler.enabled && runtime_.hasGuestFunction(handler.handler)) {
            handlers.push_back(&handler);
        }
    }
    std::sort(handlers.begin(), handlers.end(),
              [](const EeInterruptHandler* a, const EeInterruptHandler* b) { return a->orderKey < b->orderKey; });
    // The sp recorded at registration is not used: each call gets an invocation stack.
    for (const EeInterruptHandler* handler : handlers) {
        queueInvocation(GuestInvocation::call(GuestInvocationKind::InterruptHandler, handler->handler, handler->gp,
                                              cause, handler->argument));
    }
}

// Both id and handle must match, but the wait kind is not compared with the caller's: external and
// MPEG waits on the same pair wake together, in order of thread id, with the same result.
void EeScheduler::wakeExternalWaiters(uint32_t id, uint64_t handle, int32_t result) {
    std::vector<int32_t> released;
    for (const auto& [threadId, thread] : threads_) {
        if (!isWaitingState(thread.state)) continue;
        if (thread.wait.kind != EeWaitKind::External && thread.wait.kind != EeWaitKind::Mpeg) continue;
        const auto* wait = std::get_if<ExternalWait>(&thread.wait.data);
        if (wait != nullptr && wait->id == id && wait->handle == handle) released.push_back(threadId);
    }
    std::sort(released.begin(), released.end());
    for (const int32_t threadId : released) releaseWait(threads_.at(threadId), result, false);
    publishSnapshot();
}

// Clears both words at once, so the guest can poll the flag until the next vblank start sets it to
// 1 and stores the count. An address of 0 leaves that word out, and a new call replaces the
// earlier registration.
void EeScheduler::setVSyncFlag(uint32_t flagAddress, uint32_t countAddress) {
    vsyncFlagAddress_ = flagAddress;
    vsyncCountAddress_ = countAddress;
    if (flagAddress != 0) writeGuestWord32(flagAddress, 0);
    if (countAddress != 0) writeGuestWord64(countAddress, 0);
}

// Handler 0 switches the callback off, since startVblank tests for it.
uint32_t EeScheduler::setVSyncCallback(uint32_t handler, uint32_t gp) {
    const uint32_t previous = vsyncCallback_.handler;
    vsyncCallback_ = VSyncCallback{handler, gp, 0};
    return previous;
}

// Blocks the current thread until the vsync count exceeds target, so passing the current count
// waits for the next vblank start. With target 7 and a negative result, the thread wakes at count
// 8 and receives 1, the parity value of an even count.
void EeScheduler::waitVSync(uint64_t target, int32_t result, WaitContinuation continuation) {
    blockCurrent(EeWaitRecord{EeWaitKind::VSync, VSyncWait{target, result}, std::move(continuation)});
}

void EeScheduler::waitExternal(EeWaitKind kind, uint32_t id, uint64_t handle, WaitContinuation continuation) {
    // wakeExternalWaiters looks only at these two kinds, so a thread parked here under another
    // kind would never be found by it.
    if (kind != EeWaitKind::External && kind != EeWaitKind::Mpeg) {
        throw std::logic_error("EE external wait with a kind other than external or MPEG");
    }
    blockCurrent(EeWaitRecord{kind, ExternalWait{id, handle}, std::move(continuation)});
}

// Returns false and writes nothing without an RDRAM base or when the address does not resolve. The
// vblank code ignores the result, so a bad address from the guest has no further effect.
bool EeScheduler::writeGuestWord32(uint32_t address, uint32_t value) {
    uint8_t* host = rdram_ != nullptr ? guest_range::guestStrictRangeToHost(rdram_, address, sizeof(value)) : nullptr;
    if (host == nullptr) return false;
    std::memcpy(host, &value, sizeof(value));
    return true;
}

// The range check covers all 8 bytes, so a word that is only partly inside is not written at all.
bool EeScheduler::writeGuestWord64(uint32_t address, uint64_t value) {
    uint8_t* host = rdram_ != nullptr ? guest_range::guestStrictRangeToHost(rdram_, address, sizeof(value)) : nullptr;
    if (host == nullptr) return false;
    std::memcpy(host, &value, sizeof(value));
    return true;
}
