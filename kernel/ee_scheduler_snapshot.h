#pragma once
// The copy of the scheduler's state that other host threads read (state dump,
// engine panel, black box, timing statistics). The scheduler rebuilds it only
// on every 256th request, so what readers see lags behind the live state.

#include <array>
#include <cstdint>
#include <vector>

#include "runtime/r5900_context.h"

struct EeThreadSnapshotEntry {
    int32_t id = 0;
    // Low 32 bits of the active context's registers.
    uint32_t pc = 0, ra = 0, sp = 0, gp = 0;
    // The thread record's own fields.
    uint32_t entry = 0, stack = 0, stackSize = 0, recordGp = 0;
    uint32_t initialPriority = 0, currentPriority = 0;
    uint8_t state = 0;     // EeThreadState
    uint8_t waitKind = 0;  // EeWaitKind
    uint32_t waitObjectId = 0;  // semaphore or event-flag id for those waits, else 0
    uint32_t suspendCount = 0, wakeupCount = 0;
    uint32_t frameCount = 0;
};

struct EeSemaphoreSnapshotEntry {
    int32_t id = 0;
    int32_t count = 0;
    int32_t maxCount = 0;
    uint32_t waiterCount = 0;
};

struct EeEventFlagSnapshotEntry {
    int32_t id = 0;
    uint32_t currentBits = 0;
    uint32_t initialBits = 0;
    uint32_t attributes = 0;
    uint32_t waiterCount = 0;
};

struct EeSchedulerSnapshot {
    uint64_t generation = 0;
    uint64_t clock = 0;
    uint64_t sliceEnd = 0;
    uint64_t nextEventCycle = 0;
    int32_t currentThreadId = 0;
    std::vector<EeThreadSnapshotEntry> threads;  // ascending id; invocation threads left out
    std::vector<EeSemaphoreSnapshotEntry> semaphores;  // ascending id
    std::vector<EeEventFlagSnapshotEntry> eventFlags;  // ascending id
    // The runtime's main context as the game thread last copied it: its 32
    // general registers and COP0 (the engine panel's register table).
    std::array<GuestReg128, 32> mainGpr{};
    std::array<uint32_t, kCop0RegisterCount> mainCop0{};
    // The values of the registers named by setSnapshotIoRegisters, in its order.
    std::vector<uint32_t> ioRegisterAddresses;
    std::vector<uint32_t> ioRegisterValues;
};
