#pragma once
// kovu::iop::detail::IopThreadManager: the IOP threads, semaphores and event
// flags. The run loop asks it which thread runs next (lowest priority number,
// ties to the lowest id), runs that thread's turn and hands it back; the
// kernel library handlers create, start, block and release threads.
// Ids count from 1 and are never reused within a run.

#include <cstdint>
#include <map>
#include <string>

#include "iop/cpu_context.h"

namespace kovu::iop::detail {

class IopMemory;

enum class IopThreadState : uint8_t {
    Dormant = 0,
    Ready = 1,
    Running = 2,
    Sleep = 3,
    Delay = 4,
    Sema = 5,
    EventFlag = 6,
    Suspended = 7,
    Dead = 8,
};

struct IopThread {
    int32_t id = 0;
    IopThreadState state = IopThreadState::Dormant;
    IopCpuContext context;
    uint32_t entry = 0;
    uint32_t stackBase = 0;
    uint32_t stackSize = 0;
    uint32_t currentPriority = 0;
    uint32_t initialPriority = 0;
    uint32_t option = 0;
    uint32_t attributes = 0;
    uint64_t wakeTime = 0;
    int32_t waitId = 0;
    uint32_t waitPattern = 0;
    uint32_t waitMode = 0;
    uint32_t waitResultAddress = 0;
    int32_t wakeupCount = 0;
    bool deleteAtTurnEnd = false;  // deleted while it was running
};

struct IopSemaphore {
    int32_t id = 0;
    uint32_t attributes = 0;
    uint32_t option = 0;
    int32_t count = 0;
    int32_t maximum = 0;
};

struct IopEventFlag {
    int32_t id = 0;
    uint32_t bits = 0;
    uint32_t attributes = 0;
    uint32_t option = 0;
};

class IopThreadManager {
public:
    explicit IopThreadManager(IopMemory& memory) : memory_(memory) {}

    void reset();

    // The thread whose turn comes next, made running and current, its two
    // requests cleared; delayed threads whose wake time has come are readied
    // first. Null when no thread is ready.
    IopThread* pickReadyThread(uint64_t now);
    // Hands a thread back after its turn and reaps the dead.
    void endTurn(IopThread* thread, uint32_t threadReturnSentinel);
    // The earliest wake time of a delayed thread, or limit when smaller.
    uint64_t nextWakeTime(uint64_t limit) const;
    // Marks dead every thread whose saved pc lies in [base, base + size).
    void killThreadsInRange(uint32_t base, uint32_t size);
    // Frees the stacks of dead threads and removes them.
    void reapDeadThreads();
    // One line per thread in id order.
    std::string dumpThreads() const;

    size_t threadCount() const { return threads_.size(); }
    IopThread* current() { return current_; }
    IopThread* findThread(int32_t id);
    const std::map<int32_t, IopThread>& threads() const { return threads_; }

    // Creates a dormant thread with a stack of stackSize + 64 bytes; -400
    // when no stack block is free (the id counter still advances).
    int32_t createThread(uint32_t attributes, uint32_t option, uint32_t entry, uint32_t stackSize, uint32_t priority);
    // Clears the context and makes the thread ready at its entry.
    bool startThread(int32_t id, uint32_t argument0, uint32_t argument1, uint32_t gp);

    // For the other kernel libraries (vblank, SIF commands, CD/DVD).
    int32_t createEventFlag(uint32_t attributes, uint32_t option, uint32_t bits);
    bool setEventFlagBits(int32_t id, uint32_t bits);
    void sleepCurrent(IopCpuContext& ctx);
    void delayCurrentUntil(uint64_t time, IopCpuContext& ctx);

    static const char* stateName(IopThreadState state);
    static uint32_t clampPriority(uint32_t priority);

    // The kernel libraries served here (thbase, thsemap, thevent); each
    // answers whether it served the export and writes v0 when it did.
    bool hleThbase(uint32_t exportIndex, IopCpuContext& ctx, uint64_t now);
    bool hleThsemap(uint32_t exportIndex, IopCpuContext& ctx);
    bool hleThevent(uint32_t exportIndex, IopCpuContext& ctx);

    // The answer a waiter gets when the object it waits on is deleted.
    static constexpr int32_t kDeletedWhileWaiting = -1;
    static constexpr uint64_t kCyclesPerSecond = 36'864'000;

private:
    IopThread* threadOrCurrent(int32_t id);
    bool deleteThread(int32_t id, IopCpuContext& ctx);
    void releaseWaiters(IopThreadState state, int32_t objectId, uint32_t v0);
    void releaseEventFlagWaiters(IopEventFlag& flag);
    size_t waiterCount(IopThreadState state, int32_t objectId) const;

    IopMemory& memory_;
    std::map<int32_t, IopThread> threads_;
    std::map<int32_t, IopSemaphore> semaphores_;
    std::map<int32_t, IopEventFlag> eventFlags_;
    int32_t nextThreadId_ = 1;
    int32_t nextSemaphoreId_ = 1;
    int32_t nextEventFlagId_ = 1;
    IopThread* current_ = nullptr;
};

}  // namespace kovu::iop::detail
