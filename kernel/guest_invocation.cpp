// Guest functions run for host code as frames on guest threads: the queue of
// invocations waiting for a dispatch, nested invocations pushed by handlers,
// the end of a frame with its completion, invocation threads and the 16 KB
// invocation stacks.

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "kernel/ee_scheduler.h"
#include "platform/env_switch.h"
#include "runtime/ps2_runtime.h"

namespace {

// Thread id in the upper 32 bits, frame depth in the lower: thread -1 at depth 2 gives
// 0xFFFFFFFF00000002. The reclaim and release functions below take keys apart by this layout.
uint64_t invocationStackKey(int32_t threadId, size_t depth) {
    return (uint64_t{static_cast<uint32_t>(threadId)} << 32) | static_cast<uint32_t>(depth);
}

void reportStackCounters() {
    // The environment is looked up once, on the first call, so setting the variable later has no
    // effect.
    static const bool enabled = platform::envExists("VEK_TEMPI");
    if (!enabled) return;
    const InvocationStackCounters& counters = invocationStackCounters();
    std::printf("[stacks] new=%u reused=%u\n", counters.created.load(), counters.reused.load());
}

}  // namespace

// Leaves sp unset, because the functions that push a frame take an sp of 0 as the request for an
// invocation stack. A caller that wants its own stack, a tag or a completion sets it on the
// returned object.
GuestInvocation GuestInvocation::call(GuestInvocationKind kind, uint32_t entry, uint32_t gp, uint32_t a0,
                                      uint32_t a1, uint32_t a2) {
    GuestInvocation invocation;
    invocation.kind = kind;
    invocation.context.pc = entry;
    invocation.context.setReg32(kRegA0, static_cast<int32_t>(a0));
    invocation.context.setReg32(kRegA1, static_cast<int32_t>(a1));
    invocation.context.setReg32(kRegA2, static_cast<int32_t>(a2));
    invocation.context.setReg32(kRegGp, static_cast<int32_t>(gp));
    return invocation;
}

// Invocations start in the order they were queued, as the two startQueued functions take from the
// front. No stack is chosen yet, since the thread and depth are known only when the frame is
// pushed.
void EeScheduler::queueInvocation(GuestInvocation&& invocation) {
    invocation.sequence = ++invocationSequence_;
    queuedInvocations_.push_back(std::move(invocation));
    clock_.wake.store(true, std::memory_order_relaxed);
}

// Runs a guest function on top of the current thread's frames. It ends by throwing, so host code
// after the call is not reached; work that depends on the guest function's result belongs in the
// invocation's completion.
void EeScheduler::invokeNested(GuestInvocation&& invocation) {
    EeThread* current = currentThread();
    if (current == nullptr) throw std::logic_error("EE nested invocation requested without a current guest thread");
    if (invocation.context.u32(kRegSp) == 0) {
        // The stack must be acquired before the push, because its key uses the present frame count
        // as depth. With one frame already there, the new one becomes frames[1] and gets the stack
        // for depth 1.
        invocation.context.setReg32(kRegSp, static_cast<int32_t>(acquireInvocationStackFor(*current)));
    }
    invocation.sequence = ++invocationSequence_;
    current->frames.push_back(std::move(invocation));
    publishSnapshot();
    throw EeDispatcherTransfer{};
}

void EeScheduler::invokeNestedMany(std::vector<GuestInvocation>&& invocations) {
    EeThread* current = currentThread();
    if (current == nullptr) throw std::logic_error("EE nested invocation requested without a current guest thread");
    // The last frame pushed is the one on top, so going backwards makes the first invocation run
    // first: A, B, C are pushed as C, B, A. Each push raises the depth, which gives each frame
    // that needs a stack a different one.
    for (auto it = invocations.rbegin(); it != invocations.rend(); ++it) {
        if (it->context.u32(kRegSp) == 0) {
            it->context.setReg32(kRegSp, static_cast<int32_t>(acquireInvocationStackFor(*current)));
        }
        it->sequence = ++invocationSequence_;
        current->frames.push_back(std::move(*it));
    }
    publishSnapshot();
    throw EeDispatcherTransfer{};
}

// Looks through all frames of the current thread, not only the top one, so a match below a nested
// call counts too. Invocations still in the queue do not.
bool EeScheduler::hasActiveInvocation(GuestInvocationKind kind, uint64_t tag) const {
    const EeThread* current = findThread(currentId_);
    if (current == nullptr) return false;
    return std::any_of(current->frames.begin(), current->frames.end(), [&](const GuestInvocation& frame) {
        return frame.kind == kind && frame.tag == tag;
    });
}

void EeScheduler::pushFrame(EeThread& thread, GuestInvocation&& invocation) {
    if (invocation.context.u32(kRegSp) == 0) {
        invocation.context.setReg32(kRegSp, static_cast<int32_t>(acquireInvocationStackFor(thread)));
    }
    thread.frames.push_back(std::move(invocation));
}

// The queue must not be empty, as front() on an empty deque is undefined; the same holds for
// startQueuedOnInvocationThread.
void EeScheduler::startQueuedOnCurrent(EeThread& thread) {
    GuestInvocation invocation = std::move(queuedInvocations_.front());
    queuedInvocations_.pop_front();
    pushFrame(thread, std::move(invocation));
}

void EeScheduler::startQueuedOnInvocationThread() {
    // The thread is obtained before the queue is popped, so an exception while creating one leaves
    // the invocation queued.
    EeThread& thread = acquireInvocationThread();
    GuestInvocation invocation = std::move(queuedInvocations_.front());
    queuedInvocations_.pop_front();
    makeCurrent(thread);
    pushFrame(thread, std::move(invocation));
}

// The frame is taken off before its completion runs, so the completion sees the thread without it
// and may push a new frame at the same depth. Its transfer exception stops here, as the frame has
// already ended. The stack stays recorded under its key for the next frame at that depth.
void EeScheduler::endTopFrame(EeThread& thread) {
    GuestInvocation finished = std::move(thread.frames.back());
    thread.frames.pop_back();
    if (!finished.completion) return;
    try {
        // May block or end the thread (the exit-handler completion does).
        finished.completion(finished.context, thread.activeContext());
    } catch (const EeDispatcherTransfer&) {
    }
}

// Invocation threads have negative ids. With -1 busy and -2 and -3 free, -2 is chosen. Nothing
// here marks the thread as taken, so the caller must put it to use before asking again.
EeThread& EeScheduler::acquireInvocationThread() {
    EeThread* chosen = nullptr;
    for (auto& [id, thread] : threads_) {
        // The free one nearest to -1, so that reuse does not depend on the map's order.
        if (id < 0 && thread.state == EeThreadState::Dormant && thread.frames.empty() &&
            (chosen == nullptr || id > chosen->id)) {
            chosen = &thread;
        }
    }
    if (chosen != nullptr) return *chosen;

    EeThread thread;
    thread.id = nextInvocationThreadId_--;
    thread.state = EeThreadState::Dormant;
    return insertThread(std::move(thread));
}

uint32_t EeScheduler::acquireInvocationStack() {
    const EeThread* current = findThread(currentId_);
    if (current == nullptr) throw std::logic_error("EE invocation stack requested without a current guest context");
    return acquireInvocationStackFor(*current);
}

// Asking again for the same thread and depth returns the same stack. Otherwise a released stack is
// preferred, then a new allocation, and only when that yields 0 an idle stack of another pair.
uint32_t EeScheduler::acquireInvocationStackFor(const EeThread& thread) {
    const uint64_t key = invocationStackKey(thread.id, thread.frames.size());
    if (const auto it = invocationStacks_.find(key); it != invocationStacks_.end()) return it->second;

    uint32_t stack = 0;
    if (!freeInvocationStacks_.empty()) {
        stack = freeInvocationStacks_.back();
        freeInvocationStacks_.pop_back();
        invocationStackCounters().reused.fetch_add(1);
    } else if ((stack = runtime_.allocInvocationStack(kGuestInvocationStackSize)) != 0) {
        invocationStackCounters().created.fetch_add(1);
    } else if (reclaimIdleInvocationStack(key, stack)) {
        invocationStackCounters().reused.fetch_add(1);
    } else {
        throw std::runtime_error("EE invocation stack space exhausted");
    }
    // The key cannot be present yet: the lookup above missed, and reclaiming only removes other
    // entries.
    invocationStacks_.emplace(key, stack);
    reportStackCounters();
    return stack;
}

// Only once the area is used up: a stack kept for a (thread, depth) at which
// no frame is running holds nothing live, so it can serve another pair. Until
// then every pair keeps its own stack, exactly as before.
bool EeScheduler::reclaimIdleInvocationStack(uint64_t requestedKey, uint32_t& stack) {
    auto idle = invocationStacks_.end();
    for (auto it = invocationStacks_.begin(); it != invocationStacks_.end(); ++it) {
        if (it->first == requestedKey) continue;
        const int32_t owner = static_cast<int32_t>(static_cast<uint32_t>(it->first >> 32));
        const size_t depth = static_cast<uint32_t>(it->first);
        const EeThread* thread = findThread(owner);
        // Running frames occupy depths 0 to size - 1, so with two frames the stacks for 0 and 1
        // are in use and the one for 2 is idle. If the thread no longer exists, all its stacks are
        // idle.
        const bool inUse = thread != nullptr && thread->frames.size() > depth;
        // The lowest idle key, so that the choice does not depend on the map's order.
        if (!inUse && (idle == invocationStacks_.end() || it->first < idle->first)) idle = it;
    }
    if (idle == invocationStacks_.end()) return false;
    stack = idle->second;
    invocationStacks_.erase(idle);
    return true;
}

// Call this only when the thread has no frame left on these stacks, since that is not checked
// here. They go to the free list rather than back to the runtime, and the next request from any
// thread may receive one.
void EeScheduler::releaseInvocationStacks(int32_t threadId) {
    const uint32_t owner = static_cast<uint32_t>(threadId);
    for (auto it = invocationStacks_.begin(); it != invocationStacks_.end();) {
        if (static_cast<uint32_t>(it->first >> 32) == owner) {
            freeInvocationStacks_.push_back(it->second);
            // erase returns the following entry; advancing the erased iterator instead would be
            // undefined.
            it = invocationStacks_.erase(it);
        } else {
            ++it;
        }
    }
}
