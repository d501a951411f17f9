// The thbase (also served as threadman), thsemap and thevent libraries:
// threads, semaphores and event flags as IRX modules call them. Arguments
// come from a0-a3 of the calling context, results go to its v0; a call that
// blocks puts the current thread into its wait and ends the turn.

#include <algorithm>

#include "iop/memory.h"
#include "iop/thread_manager.h"

namespace kovu::iop::detail {

namespace {

// Error results; answer() stores them in v0 as two's complement, so -1 reads as 0xFFFFFFFF there.
constexpr int32_t kNotFound = -1;
constexpr int32_t kEventFlagCondition = -418;
constexpr int32_t kSemaphoreEmpty = -419;
// Bits of an event flag wait's mode: the first accepts any bit of the pattern instead of the whole
// of it, the second zeroes the flag when the wait is met.
constexpr uint32_t kEventFlagOr = 0x01;
constexpr uint32_t kEventFlagClear = 0x10;

uint32_t arg(const IopCpuContext& ctx, int index) { return ctx.gpr[iop_reg::kA0 + index]; }
void answer(IopCpuContext& ctx, int32_t v0) { ctx.gpr[iop_reg::kV0] = uint32_t(v0); }

// The four kinds of waiting share code 4; waitType tells them apart in the same status record.
uint32_t statusCode(IopThreadState state) {
    switch (state) {
        case IopThreadState::Ready: return 2;
        case IopThreadState::Running: return 1;
        case IopThreadState::Sleep:
        case IopThreadState::Delay:
        case IopThreadState::Sema:
        case IopThreadState::EventFlag: return 4;
        case IopThreadState::Suspended: return 8;
        default: return 16;
    }
}

uint32_t waitType(IopThreadState state) {
    switch (state) {
        case IopThreadState::Sleep: return 1;
        case IopThreadState::Delay: return 2;
        case IopThreadState::Sema: return 3;
        case IopThreadState::EventFlag: return 4;
        default: return 0;
    }
}

// With bits 0x2, the pattern 0x6 holds in OR mode and fails otherwise, because 0x4 is missing. An
// empty pattern never holds; without the first test, 0 == 0 would satisfy it at once.
bool conditionHolds(uint32_t pattern, uint32_t mode, uint32_t bits) {
    if (pattern == 0) return false;
    return (mode & kEventFlagOr) ? (pattern & bits) != 0 : (pattern & bits) == pattern;
}

bool isWaiting(IopThreadState state) {
    return state == IopThreadState::Sleep || state == IopThreadState::Delay || state == IopThreadState::Sema ||
           state == IopThreadState::EventFlag;
}

// Cycles for microseconds, and microseconds for cycles, without overflow for
// any 64-bit cycle count.
uint64_t microsecondsToCycles(uint64_t microseconds) {
    // Multiplying before dividing keeps the fractions of a second; the result rounds down.
    return microseconds * IopThreadManager::kCyclesPerSecond / 1'000'000;
}

}  // namespace

// Id 0 means the calling thread. The result is null for an unknown id, and for id 0 when no thread
// has the turn.
IopThread* IopThreadManager::threadOrCurrent(int32_t id) { return id == 0 ? current_ : findThread(id); }

// State and id must both match: semaphores and event flags are numbered by separate counters, so
// the same id can name one of each.
size_t IopThreadManager::waiterCount(IopThreadState state, int32_t objectId) const {
    return size_t(std::count_if(threads_.begin(), threads_.end(), [&](const auto& entry) {
        return entry.second.state == state && entry.second.waitId == objectId;
    }));
}

// Ends the wait of every thread blocked on an object, without looking at counts or patterns. Both
// delete exports use it after erasing the object, so it works from the id alone.
void IopThreadManager::releaseWaiters(IopThreadState state, int32_t objectId, uint32_t v0) {
    for (auto& [id, thread] : threads_) {
        if (thread.state != state || thread.waitId != objectId) continue;
        thread.state = IopThreadState::Ready;
        thread.waitId = 0;
        thread.waitPattern = thread.waitMode = thread.waitResultAddress = 0;
        // Replaces the 0 answered when the wait began, so the woken thread can tell this ending
        // from a normal one.
        thread.context.gpr[iop_reg::kV0] = v0;
    }
}

// Goes through the threads in table order and lets each one whose condition holds continue. With
// bits 0x3, a waiter for 0x1 is released, then a waiter for 0x2 that clears is released too, and
// the bits become 0.
void IopThreadManager::releaseEventFlagWaiters(IopEventFlag& flag) {
    for (auto& [id, thread] : threads_) {
        if (thread.state != IopThreadState::EventFlag || thread.waitId != flag.id) continue;
        if (!conditionHolds(thread.waitPattern, thread.waitMode, flag.bits)) continue;
        // The waiter receives the bits as they were when its condition held, so this must come
        // before the clearing below.
        if (thread.waitResultAddress != 0) memory_.write32(thread.waitResultAddress, flag.bits);
        // The mode is read now because the wait fields are zeroed before it is used.
        const bool clears = (thread.waitMode & kEventFlagClear) != 0;
        thread.context.gpr[iop_reg::kV0] = 0;
        thread.state = IopThreadState::Ready;
        thread.waitId = 0;
        thread.waitPattern = thread.waitMode = thread.waitResultAddress = 0;
        if (clears) {
            flag.bits = 0;
            // With no bits set no condition can hold, so later waiters stay blocked and the scan
            // can end.
            return;
        }
    }
}

bool IopThreadManager::deleteThread(int32_t id, IopCpuContext& ctx) {
    IopThread* thread = findThread(id);
    if (thread == nullptr) return false;
    if (thread == current_) {
        // The running thread's record outlives its turn: it stops at once
        // and is removed when the turn ends.
        thread->deleteAtTurnEnd = true;
        thread->context.exitRequested = true;
        // A ctx other than the thread's own gets just the yield request, not the exit request.
        ctx.exitRequested = ctx.exitRequested || &ctx == &thread->context;
        ctx.yieldRequested = true;
        return true;
    }
    // The block is freed first, as its address is in the record that erase destroys. A stackBase
    // of 0 means there is no block to free.
    if (thread->stackBase != 0) memory_.freeIopBlock(thread->stackBase);
    threads_.erase(id);
    return true;
}

int32_t IopThreadManager::createEventFlag(uint32_t attributes, uint32_t option, uint32_t bits) {
    const int32_t id = nextEventFlagId_++;
    eventFlags_[id] = {id, bits, attributes, option};
    return id;
}

// Adds bits and wakes the waiters they satisfy. A clearing waiter may take them again at once, so
// the bits can be 0 on return.
bool IopThreadManager::setEventFlagBits(int32_t id, uint32_t bits) {
    const auto it = eventFlags_.find(id);
    if (it == eventFlags_.end()) return false;
    it->second.bits |= bits;
    releaseEventFlagWaiters(it->second);
    return true;
}

// Answers false for an index it does not serve, with v0 untouched. now is the current time in
// cycles, used for the delay and the clock export.
bool IopThreadManager::hleThbase(uint32_t exportIndex, IopCpuContext& ctx, uint64_t now) {
    // Just one reading of a0: some exports below take a record address or a time there and ignore
    // id.
    const int32_t id = int32_t(arg(ctx, 0));
    // Runs the action on a thread that was found and answers 0; for a null thread the action is
    // skipped and the answer is kNotFound.
    auto withThread = [&](IopThread* thread, auto&& action) {
        if (thread == nullptr) {
            answer(ctx, kNotFound);
        } else {
            action(*thread);
            answer(ctx, 0);
        }
    };
    switch (exportIndex) {
        case 4: {
            const uint32_t record = arg(ctx, 0);
            answer(ctx, createThread(memory_.read32(record), memory_.read32(record + 4), memory_.read32(record + 8),
                                     memory_.read32(record + 12), memory_.read32(record + 16)));
            return true;
        }
        case 5: answer(ctx, deleteThread(id, ctx) ? 0 : kNotFound); return true;
        case 6:
        case 7: {
            const uint32_t first = arg(ctx, 1);
            // Export 6 starts a thread with one argument and export 7 with two; the missing one is
            // 0. The caller's gp is handed on with them.
            const uint32_t second = exportIndex == 7 ? arg(ctx, 2) : 0;
            answer(ctx, startThread(id, first, second, ctx.gpr[iop_reg::kGp]) ? 0 : kNotFound);
            return true;
        }
        case 8:
        case 9:
            // Outside a thread's turn there is nothing to end, and the call just answers 0.
            if (current_ != nullptr) {
                current_->state = exportIndex == 8 ? IopThreadState::Dormant : IopThreadState::Dead;
                current_->context.exitRequested = true;
                ctx.exitRequested = true;
                ctx.yieldRequested = true;
            }
            answer(ctx, 0);
            return true;
        case 10:
        case 11: withThread(findThread(id), [](IopThread& t) { t.state = IopThreadState::Dormant; }); return true;
        case 12:
        case 13:
        case 35:
        case 36:
        case 37:
        case 38:
        case 41: answer(ctx, 0); return true;
        case 14:
        case 15: {
            // Clamped before it is stored, so the thread never holds the raw argument. The initial
            // priority keeps its value.
            const uint32_t priority = clampPriority(arg(ctx, 1));
            withThread(threadOrCurrent(id), [priority](IopThread& t) { t.currentPriority = priority; });
            return true;
        }
        case 16:
        case 17:
            // The state is left alone: the thread gives up the turn without entering a wait.
            ctx.yieldRequested = true;
            answer(ctx, 0);
            return true;
        case 18:
        case 19:
            withThread(findThread(id), [](IopThread& t) {
                // A thread that is not waiting is left as it is, and the call still answers 0.
                if (isWaiting(t.state)) t.state = IopThreadState::Ready;
            });
            return true;
        case 20: answer(ctx, current_ ? current_->id : 0); return true;
        case 21: answer(ctx, 4096); return true;
        case 22:
        case 23: {
            IopThread* t = threadOrCurrent(id);
            const uint32_t record = arg(ctx, 1);
            if (t == nullptr || record == 0) {
                answer(ctx, kNotFound);
                return true;
            }
            // The order is the record's layout, twelve words in 48 bytes. For a thread blocked on
            // semaphore 3, the word at 8 is 4 for waiting, the one at 36 is 3 for a semaphore, and
            // the one at 40 is 3, the id.
            const uint32_t fields[12] = {t->attributes,      t->option,          statusCode(t->state),
                                         t->entry,           t->stackBase,       t->stackSize,
                                         t->context.gpr[iop_reg::kGp], t->initialPriority, t->currentPriority,
                                         waitType(t->state), uint32_t(t->waitId), uint32_t(t->wakeupCount)};
            for (uint32_t i = 0; i < 12; ++i) memory_.write32(record + 4 * i, fields[i]);
            answer(ctx, 0);
            return true;
        }
        case 24:
            if (current_ != nullptr) {
                // Wakeups that came early are used up before the thread really sleeps: after two
                // of them, the next two calls return at once and the third one blocks.
                if (current_->wakeupCount < 1) {
                    current_->state = IopThreadState::Sleep;
                    ctx.yieldRequested = true;
                } else {
                    --current_->wakeupCount;
                }
            }
            answer(ctx, 0);
            return true;
        case 25:
        case 26:
            withThread(findThread(id), [](IopThread& t) {
                // A sleeping thread uses the wakeup immediately and its count stays the same; in
                // another state the wakeup is saved for a later sleep.
                if (t.state == IopThreadState::Sleep) {
                    t.state = IopThreadState::Ready;
                } else {
                    ++t.wakeupCount;
                }
            });
            return true;
        case 27:
        case 28:
            if (IopThread* t = findThread(id)) {
                // Answers the saved wakeups and cancels them, so the count must be read before it
                // is zeroed.
                answer(ctx, t->wakeupCount);
                t->wakeupCount = 0;
            } else {
                answer(ctx, kNotFound);
            }
            return true;
        case 29:
        case 30:
            withThread(findThread(id), [&](IopThread& t) {
                t.state = IopThreadState::Suspended;
                // A thread that suspends itself must also stop running, so its turn ends here.
                if (&t == current_) ctx.yieldRequested = true;
            });
            return true;
        case 31:
        case 32:
            withThread(findThread(id), [](IopThread& t) {
                // Resuming a thread that is not suspended changes nothing and still answers 0.
                if (t.state == IopThreadState::Suspended) t.state = IopThreadState::Ready;
            });
            return true;
        case 33: {
            // Adding 999,999 rounds up, so a delay is not cut short: a product of 1,500,000 gives
            // 2 cycles, not 1.
            const uint64_t cycles = (uint64_t(arg(ctx, 0)) * kCyclesPerSecond + 999'999) / 1'000'000;
            // At least one cycle is added, so even a delay of 0 ends later than now.
            delayCurrentUntil(now + std::max<uint64_t>(1, cycles), ctx);
            answer(ctx, 0);
            return true;
        }
        case 34:
            // The 64-bit time is stored as two words, the low one first. Exports 39 and 40 use the
            // same layout.
            memory_.write32(arg(ctx, 0), uint32_t(now));
            memory_.write32(arg(ctx, 0) + 4, uint32_t(now >> 32));
            answer(ctx, 0);
            return true;
        case 39: {
            const uint64_t cycles = microsecondsToCycles(arg(ctx, 0));
            memory_.write32(arg(ctx, 1), uint32_t(cycles));
            memory_.write32(arg(ctx, 1) + 4, uint32_t(cycles >> 32));
            answer(ctx, 0);
            return true;
        }
        case 40: {
            const uint32_t record = arg(ctx, 0);
            const uint64_t value = uint64_t(memory_.read32(record)) | (uint64_t(memory_.read32(record + 4)) << 32);
            // Split first, so the product with 1,000,000 cannot overflow.
            const uint64_t seconds = value / kCyclesPerSecond;
            // The remainder is less than one second, so this is always below 1,000,000. Two and a
            // half seconds' worth of cycles gives 2 and 500,000.
            const uint64_t microseconds = (value % kCyclesPerSecond) * 1'000'000 / kCyclesPerSecond;
            // Either result address may be 0, and that part is then not stored.
            if (arg(ctx, 1) != 0) memory_.write32(arg(ctx, 1), uint32_t(seconds));
            if (arg(ctx, 2) != 0) memory_.write32(arg(ctx, 2), uint32_t(microseconds));
            answer(ctx, 0);
            return true;
        }
        default: return false;
    }
}

bool IopThreadManager::hleThsemap(uint32_t exportIndex, IopCpuContext& ctx) {
    const int32_t id = int32_t(arg(ctx, 0));
    // Looked up for every export. In export 4 a0 is a record address, so the result is not used
    // there.
    const auto it = semaphores_.find(id);
    IopSemaphore* sema = it != semaphores_.end() ? &it->second : nullptr;
    switch (exportIndex) {
        case 4: {
            const uint32_t record = arg(ctx, 0);
            const int32_t newId = nextSemaphoreId_++;
            // The maximum is at least 1: a record with 0 or -3 gives 1, and one with 5 keeps 5.
            // The words at 0, 4 and 8 are taken as they stand.
            const int32_t maximum = int32_t(memory_.read32(record + 12));
            semaphores_[newId] = {newId, memory_.read32(record), memory_.read32(record + 4),
                                  int32_t(memory_.read32(record + 8)), maximum < 2 ? 1 : maximum};
            answer(ctx, newId);
            return true;
        }
        case 5:
            if (sema == nullptr) {
                answer(ctx, kNotFound);
                return true;
            }
            // sema and it are invalid from here on; the waiters are found by id.
            semaphores_.erase(it);
            releaseWaiters(IopThreadState::Sema, id, uint32_t(kDeletedWhileWaiting));
            answer(ctx, 0);
            return true;
        case 6:
        case 7: {
            if (sema == nullptr) {
                answer(ctx, kNotFound);
                return true;
            }
            // A signal at the maximum is dropped, yet the call still answers 0.
            if (sema->count != sema->maximum) ++sema->count;
            IopThread* best = nullptr;
            for (auto& [threadId, thread] : threads_) {
                if (thread.state != IopThreadState::Sema || thread.waitId != id) continue;
                // The lowest priority number wins. The comparison is strict, so among equals the
                // first one met in the table is kept.
                if (best == nullptr || thread.currentPriority < best->currentPriority) best = &thread;
            }
            // The waiter takes the unit just added: with a count of 0 and one waiter, the count
            // goes to 1 and back to 0. One signal releases at most one thread.
            if (best != nullptr && sema->count > 0) {
                --sema->count;
                best->state = IopThreadState::Ready;
                best->waitId = 0;
            }
            answer(ctx, 0);
            return true;
        }
        case 8:
            if (sema == nullptr) {
                answer(ctx, kNotFound);
            } else if (sema->count >= 1) {
                --sema->count;
                answer(ctx, 0);
            } else if (current_ != nullptr) {
                // Records what the thread waits for, so that a signal or a deletion can find it.
                // The 0 answered below is the result of a wait ended by a signal; deletion
                // overwrites it.
                current_->state = IopThreadState::Sema;
                current_->waitId = id;
                ctx.yieldRequested = true;
                answer(ctx, 0);
            } else {
                answer(ctx, kSemaphoreEmpty);  // nothing can block outside a thread's turn
            }
            return true;
        // The polling form: it takes a unit if there is one and otherwise fails, without ever
        // blocking.
        case 9:
            if (sema == nullptr) {
                answer(ctx, kNotFound);
            } else if (sema->count >= 1) {
                --sema->count;
                answer(ctx, 0);
            } else {
                answer(ctx, kSemaphoreEmpty);
            }
            return true;
        case 11:
        case 12:
            if (sema == nullptr) {
                answer(ctx, kNotFound);
                return true;
            }
            // A record address of 0 skips the copy, and the call still succeeds.
            if (const uint32_t record = arg(ctx, 1); record != 0) {
                const uint32_t fields[6] = {sema->attributes, sema->option, 0, uint32_t(sema->maximum),
                                            uint32_t(sema->count), uint32_t(waiterCount(IopThreadState::Sema, id))};
                for (uint32_t i = 0; i < 6; ++i) memory_.write32(record + 4 * i, fields[i]);
            }
            answer(ctx, 0);
            return true;
        default: return false;
    }
}

bool IopThreadManager::hleThevent(uint32_t exportIndex, IopCpuContext& ctx) {
    const int32_t id = int32_t(arg(ctx, 0));
    const auto it = eventFlags_.find(id);
    IopEventFlag* flag = it != eventFlags_.end() ? &it->second : nullptr;
    // Handled before the flag is checked, because a0 is the address of the creation record here
    // and not an id.
    if (exportIndex == 4) {
        const uint32_t record = arg(ctx, 0);
        answer(ctx, createEventFlag(memory_.read32(record), memory_.read32(record + 4), memory_.read32(record + 8)));
        return true;
    }
    const bool known = exportIndex >= 5 && exportIndex <= 14 && exportIndex != 12;
    // Must come before the null test, or an export that is not served would be answered with
    // kNotFound instead of being refused.
    if (!known) return false;
    if (flag == nullptr) {
        answer(ctx, kNotFound);
        return true;
    }
    switch (exportIndex) {
        case 5:
            // flag is dangling after this, so the waiters are released by id.
            eventFlags_.erase(it);
            releaseWaiters(IopThreadState::EventFlag, id, uint32_t(kDeletedWhileWaiting));
            answer(ctx, 0);
            return true;
        case 6:
        case 7: setEventFlagBits(id, arg(ctx, 1)); answer(ctx, 0); return true;
        case 8:
        // The argument is a mask of the bits to keep: 0x7 with 0x5 leaves 0x5. No waiters are
        // checked, since removing bits cannot make a condition hold.
        case 9: flag->bits &= arg(ctx, 1); answer(ctx, 0); return true;
        case 10:
        case 11: {
            const uint32_t pattern = arg(ctx, 1), mode = arg(ctx, 2), result = arg(ctx, 3);
            if (conditionHolds(pattern, mode, flag->bits)) {
                // The caller gets the bits that met the condition, so they are stored before the
                // mode may clear them.
                if (result != 0) memory_.write32(result, flag->bits);
                if (mode & kEventFlagClear) flag->bits = 0;
                answer(ctx, 0);
            } else if (exportIndex == 10 && current_ != nullptr) {
                // The whole wait is kept in the thread's record, because releaseEventFlagWaiters
                // tests it again each time bits are set and writes the result word then.
                current_->state = IopThreadState::EventFlag;
                current_->waitId = id;
                current_->waitPattern = pattern;
                current_->waitMode = mode;
                current_->waitResultAddress = result;
                ctx.yieldRequested = true;
                answer(ctx, 0);
            } else {
                answer(ctx, kEventFlagCondition);
            }
            return true;
        }
        case 13:
        case 14:
            if (const uint32_t record = arg(ctx, 1); record != 0) {
                // Five words in the record's order; the bits fill two of them, and the number of
                // threads blocked on this flag comes last.
                const uint32_t fields[5] = {flag->attributes, flag->option, flag->bits, flag->bits,
                                            uint32_t(waiterCount(IopThreadState::EventFlag, id))};
                for (uint32_t i = 0; i < 5; ++i) memory_.write32(record + 4 * i, fields[i]);
            }
            answer(ctx, 0);
            return true;
        default: return false;
    }
}

}  // namespace kovu::iop::detail
