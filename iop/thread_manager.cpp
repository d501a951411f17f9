/*
 * Creates guest threads and runs them one turn at a time. A started thread is Ready;
 * pickReadyThread makes one Running and points current_ at it, sleepCurrent and delayCurrentUntil
 * change its state during the turn, and endTurn settles that state, clears current_ and reaps the
 * dead. current_ points into threads_, a std::map, so it stays valid while other threads are added
 * or removed.
 */
#include "iop/thread_manager.h"

#include <cstdio>
#include <vector>

#include "iop/memory.h"

namespace kovu::iop::detail {

void IopThreadManager::reset() {
    threads_.clear();
    semaphores_.clear();
    eventFlags_.clear();
    nextThreadId_ = 1;
    nextSemaphoreId_ = 1;
    nextEventFlagId_ = 1;
    current_ = nullptr;
}

const char* IopThreadManager::stateName(IopThreadState state) {
    // Indexed by the enum's value, so the names must keep the order of IopThreadState.
    static const char* const kNames[] = {"dormant", "ready", "running", "sleep",    "delay",
                                         "sema",    "eventflag", "suspended", "dead"};
    const auto index = size_t(state);
    return index < std::size(kNames) ? kNames[index] : "?";
}

// Keeps priorities within 1 to 126: 0 becomes 1 and 200 becomes 126.
uint32_t IopThreadManager::clampPriority(uint32_t priority) {
    if (priority == 0) return 1;
    return priority >= 126 ? 126 : priority;
}

IopThread* IopThreadManager::findThread(int32_t id) {
    const auto it = threads_.find(id);
    return it != threads_.end() ? &it->second : nullptr;
}

int32_t IopThreadManager::createThread(uint32_t attributes, uint32_t option, uint32_t entry, uint32_t stackSize,
                                       uint32_t priority) {
    const int32_t id = nextThreadId_++;
    const uint32_t size = stackSize < 256 ? 256 : stackSize;
    // Adding 64 must not wrap: a size above 0xFFFFFFBF would ask for a tiny block, so it takes the
    // failure path without allocating.
    const uint32_t stack = size <= 0xFFFFFFFFu - 64 ? memory_.allocIopBlock(size + 64, 16) : 0;
    if (stack == 0) return -400;
    IopThread& thread = threads_[id];
    thread.id = id;
    thread.entry = entry;
    thread.stackBase = stack;
    thread.stackSize = size;
    thread.currentPriority = thread.initialPriority = clampPriority(priority);
    thread.option = option;
    thread.attributes = attributes;
    return id;
}

bool IopThreadManager::startThread(int32_t id, uint32_t argument0, uint32_t argument1, uint32_t gp) {
    IopThread* thread = findThread(id);
    if (thread == nullptr) return false;
    thread->context = IopCpuContext{};
    IopCpuContext& ctx = thread->context;
    ctx.pc = thread->entry;
    ctx.gpr[iop_reg::kA0] = argument0;
    ctx.gpr[iop_reg::kA1] = argument1;
    ctx.gpr[iop_reg::kGp] = gp;
    // Rounds the end of the stack up to 16 bytes and goes 16 below it: base 0x10000 and size 0x101
    // give 0x10110, so sp is 0x10100. The 64 extra bytes from createThread leave room for the
    // rounding, and the sum is 64-bit so that it cannot wrap.
    ctx.gpr[iop_reg::kSp] = uint32_t(((uint64_t(thread->stackBase) + thread->stackSize + 15) & ~uint64_t(15)) - 16);
    // Returning from the entry function lands here; endTurn sees the thread's end when its caller
    // passes this same value.
    ctx.gpr[iop_reg::kRa] = kThreadReturnSentinel;
    thread->state = IopThreadState::Ready;
    return true;
}

IopThread* IopThreadManager::pickReadyThread(uint64_t now) {
    IopThread* best = nullptr;
    for (auto& [id, thread] : threads_) {
        if (thread.state == IopThreadState::Delay && thread.wakeTime <= now) thread.state = IopThreadState::Ready;
        if (thread.state != IopThreadState::Ready) continue;
        // The map runs in id order, so the strict comparison keeps the lowest id on a tie.
        if (best == nullptr || thread.currentPriority < best->currentPriority) best = &thread;
    }
    if (best == nullptr) return nullptr;
    best->state = IopThreadState::Running;
    // An exitRequested left from an earlier turn would make endTurn set the thread Dormant.
    best->context.exitRequested = false;
    best->context.yieldRequested = false;
    current_ = best;
    return best;
}

void IopThreadManager::sleepCurrent(IopCpuContext& ctx) {
    if (current_ == nullptr) return;
    // endTurn turns only Running back into Ready, so Sleep outlasts the turn unless the thread
    // exits.
    current_->state = IopThreadState::Sleep;
    ctx.yieldRequested = true;
}

void IopThreadManager::delayCurrentUntil(uint64_t time, IopCpuContext& ctx) {
    if (current_ == nullptr) return;
    current_->wakeTime = time;
    current_->state = IopThreadState::Delay;
    ctx.yieldRequested = true;
}

void IopThreadManager::endTurn(IopThread* thread, uint32_t threadReturnSentinel) {
    if (thread != nullptr) {
        // The order matters: deletion wins over an exit, and a thread already marked Dead must not
        // become Dormant, or it would not be reaped.
        if (thread->deleteAtTurnEnd) {
            thread->state = IopThreadState::Dead;
        } else if (thread->state != IopThreadState::Dead &&
                   (thread->context.pc == threadReturnSentinel || thread->context.exitRequested)) {
            thread->state = IopThreadState::Dormant;
        } else if (thread->state == IopThreadState::Running) {
            thread->state = IopThreadState::Ready;
        }
    }
    // Cleared first, because reapDeadThreads spares the current thread.
    current_ = nullptr;
    reapDeadThreads();
}

uint64_t IopThreadManager::nextWakeTime(uint64_t limit) const {
    uint64_t next = limit;
    for (const auto& [id, thread] : threads_) {
        if (thread.state == IopThreadState::Delay && thread.wakeTime < next) next = thread.wakeTime;
    }
    return next;
}

void IopThreadManager::killThreadsInRange(uint32_t base, uint32_t size) {
    for (auto& [id, thread] : threads_) {
        const uint32_t pc = IopMemory::physicalAddress(thread.context.pc);
        // The 64-bit sum lets a range end at the top of the address space without wrapping to 0.
        // Threads are only marked here; their stacks stay allocated until reapDeadThreads runs.
        if (pc >= base && uint64_t(pc) < uint64_t(base) + size) thread.state = IopThreadState::Dead;
    }
}

void IopThreadManager::reapDeadThreads() {
    for (auto it = threads_.begin(); it != threads_.end();) {
        if (it->second.state != IopThreadState::Dead || &it->second == current_) {
            ++it;
            continue;
        }
        if (it->second.stackBase != 0) memory_.freeIopBlock(it->second.stackBase);
        it = threads_.erase(it);
    }
}

std::string IopThreadManager::dumpThreads() const {
    std::string text;
    for (const auto& [id, thread] : threads_) {
        char line[160];
        std::snprintf(line, sizeof(line), "thread %d %s pc=0x%x ra=0x%x entry=0x%x prio=%u wait=%d\n", id,
                      stateName(thread.state), thread.context.pc, thread.context.gpr[iop_reg::kRa], thread.entry,
                      thread.currentPriority, thread.waitId);
        text += line;
    }
    return text;
}


}  // namespace kovu::iop::detail
