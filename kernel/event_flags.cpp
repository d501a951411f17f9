// EE kernel event flags: a 32-bit pattern that threads wait on for all or any
// of their wanted bits, with a first-in-first-out queue of waiters.

#include <stdexcept>

#include "kernel/ee_scheduler.h"
#include "kernel/event_flags.h"
#include "kernel/kernel_error_codes.h"
#include "kernel/kernel_object_ids.h"
#include "kernel/kernel_object_waiters.h"

// The null return is how the set, clear, poll and wait calls below recognise an id that names no
// flag. The pointer refers into the map, so it must not be used after that flag is erased.
EeEventFlag* EeScheduler::findEventFlag(int32_t id) {
    const auto it = objects_.eventFlags.find(id);
    return it != objects_.eventFlags.end() ? &it->second : nullptr;
}

int32_t EeScheduler::createEventFlag(uint32_t initialBits, uint32_t attributes, uint32_t option) {
    const int32_t id = allocateKernelObjectId(objects_.eventFlags, objects_.nextEventFlagId);
    // A negative id is the allocator's error code and goes straight to the caller; leaving before
    // the subscript below keeps a failed call from inserting an entry.
    if (id < 0) return id;
    EeEventFlag& flag = objects_.eventFlags[id];
    flag.id = id;
    flag.attributes = attributes;
    flag.option = option;
    flag.initialBits = initialBits;
    flag.currentBits = initialBits;
    publishSnapshot();
    return id;
}

int32_t EeScheduler::deleteEventFlag(int32_t id, bool interruptContext) {
    const auto it = objects_.eventFlags.find(id);
    if (it == objects_.eventFlags.end()) return kernel_error::kUnknownEventFlag;
    // The queue is moved out first because erase destroys the flag that owns it. The waiters are
    // then released with kObjectDeleted when the id can no longer be found.
    const std::deque<int32_t> waiters = std::move(it->second.waiters);
    objects_.eventFlags.erase(it);
    releaseAllWaiters(*this, waiters, EeWaitKind::EventFlag, id, kernel_error::kObjectDeleted, interruptContext);
    publishSnapshot();
    return 0;
}

// The result word takes the same strict record rule as the calls that accept
// it, so a word the call accepted (the scratchpad included) is written.
void EeScheduler::writeEventFlagResult(uint32_t resultAddress, uint32_t bits) {
    if (resultAddress != 0) writeGuestWord32(resultAddress, bits);
}

// Walks the queue from the oldest waiter; a waiter that stays does not hold up those behind it.
// Erasing shifts the next waiter into the same index, so index grows only when one stays. With
// bits 0x5, a first waiter wanting 0x1 in mode 0x11 receives 0x5 and leaves 0x4, so a second one
// wanting all of 0x5 goes on waiting.
void EeScheduler::releaseEventFlagWaiters(EeEventFlag& flag, bool interruptContext) {
    for (size_t index = 0; index < flag.waiters.size();) {
        EeThread* waiter = queuedWaiter(*this, flag.waiters[index], EeWaitKind::EventFlag, flag.id);
        const auto* wait = waiter != nullptr ? std::get_if<EventFlagWait>(&waiter->wait.data) : nullptr;
        if (wait == nullptr) {
            flag.waiters.erase(flag.waiters.begin() + static_cast<ptrdiff_t>(index));  // no longer waits here
            continue;
        }
        if (!eventFlagConditionHolds(flag.currentBits, wait->wantedBits, wait->mode)) {
            ++index;
            continue;
        }
        // The waiter is given the bits as they were before its own clearing. wait points into the
        // thread's wait record, so it is read for the last time before releaseWait gets the
        // thread.
        writeEventFlagResult(wait->resultAddress, flag.currentBits);
        // The next waiter sees the bits as this one left them.
        flag.currentBits = eventFlagBitsAfterWait(flag.currentBits, wait->wantedBits, wait->mode);
        flag.waiters.erase(flag.waiters.begin() + static_cast<ptrdiff_t>(index));
        releaseWait(*waiter, 0, interruptContext);
    }
}

int32_t EeScheduler::setEventFlag(int32_t id, uint32_t bits, bool interruptContext) {
    EeEventFlag* flag = findEventFlag(id);
    if (flag == nullptr) return kernel_error::kUnknownEventFlag;
    flag->currentBits |= bits;
    // A released waiter may clear bits again, so the bits just set can be gone when this call
    // returns.
    releaseEventFlagWaiters(*flag, interruptContext);
    publishSnapshot();
    return 0;
}

int32_t EeScheduler::clearEventFlag(int32_t id, uint32_t mask) {
    EeEventFlag* flag = findEventFlag(id);
    if (flag == nullptr) return kernel_error::kUnknownEventFlag;
    // The mask names the bits to keep: 0xFFFFFFFE clears bit 0 only. No waiter needs testing,
    // since removing bits cannot make an unmet condition hold.
    flag->currentBits &= mask;
    publishSnapshot();
    return 0;
}

int32_t EeScheduler::pollEventFlag(int32_t id, uint32_t wantedBits, uint32_t mode, uint32_t& bits) {
    bits = 0;
    EeEventFlag* flag = findEventFlag(id);
    if (flag == nullptr) return kernel_error::kUnknownEventFlag;
    if (!eventFlagConditionHolds(flag->currentBits, wantedBits, mode)) return kernel_error::kConditionNotMet;
    bits = flag->currentBits;
    flag->currentBits = eventFlagBitsAfterWait(flag->currentBits, wantedBits, mode);
    publishSnapshot();
    return 0;
}

int32_t EeScheduler::waitEventFlag(int32_t id, uint32_t wantedBits, uint32_t mode, uint32_t resultAddress) {
    EeEventFlag* flag = findEventFlag(id);
    if (flag == nullptr) return kernel_error::kUnknownEventFlag;
    if (eventFlagConditionHolds(flag->currentBits, wantedBits, mode)) {
        writeEventFlagResult(resultAddress, flag->currentBits);
        flag->currentBits = eventFlagBitsAfterWait(flag->currentBits, wantedBits, mode);
        publishSnapshot();
        return 0;
    }
    if (currentThread() == nullptr) throw std::logic_error("EE event-flag wait without a current guest thread");
    // The queue stores the thread id, and it must be there before blockCurrent, as control does
    // not come back to this function. The wait ends with 0 from releaseEventFlagWaiters or
    // kObjectDeleted from deleteEventFlag.
    flag->waiters.push_back(currentId_);
    blockCurrent(EeWaitRecord{EeWaitKind::EventFlag,
                              EventFlagWait{static_cast<uint32_t>(id), wantedBits, mode, resultAddress},
                              WaitContinuation{}});
}
