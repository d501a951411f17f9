#pragma once
// The kernel objects kept beside the threads: semaphores, event flags, alarms
// and the INTC/DMAC interrupt handlers, with their id counters. The scheduler
// owns one EeKernelObjects; its operations (create, signal, wait, ...) are
// EeScheduler members. Waiter queues hold thread ids in arrival order.

#include <array>
#include <cstdint>
#include <deque>
#include <unordered_map>

struct EeSemaphore {
    int32_t id = 0;
    int32_t count = 0;
    int32_t maxCount = 0;
    int32_t initialCount = 0;
    uint32_t attributes = 0;
    uint32_t option = 0;
    std::deque<int32_t> waiters;
};

struct EeEventFlag {
    int32_t id = 0;
    uint32_t attributes = 0;
    uint32_t option = 0;
    uint32_t initialBits = 0;
    uint32_t currentBits = 0;
    std::deque<int32_t> waiters;
};

struct EeAlarm {
    int32_t id = 0;
    uint32_t ticks = 0;  // the low 16 bits are used
    uint32_t handler = 0;
    uint32_t argument = 0;
    uint32_t gp = 0;
    uint32_t sp = 0;
};

struct EeInterruptHandler {
    int32_t id = 0;
    uint32_t cause = 0;
    uint32_t handler = 0;
    uint32_t argument = 0;
    uint32_t gp = 0;
    uint32_t sp = 0;
    bool enabled = true;
    int32_t orderKey = 0;  // delivery runs handlers in ascending key
};

enum class EeInterruptController : uint8_t { Intc = 0, Dmac = 1 };

struct EeInterruptControllerState {
    std::unordered_map<int32_t, EeInterruptHandler> handlers;
    int32_t nextHandlerId = 1;
    int32_t headOrder = 1000;  // keys of handlers added at the head: 1001, 1002, ...
    int32_t tailOrder = 0;     // keys of handlers added at the tail: -1, -2, ...
    uint32_t causeMask = 0xFFFFFFFFu;  // bit n enables cause n
};

struct EeKernelObjects {
    std::unordered_map<int32_t, EeSemaphore> semaphores;
    std::unordered_map<int32_t, EeEventFlag> eventFlags;
    std::unordered_map<int32_t, EeAlarm> alarms;
    std::array<EeInterruptControllerState, 2> controllers;  // by EeInterruptController
    int32_t nextSemaphoreId = 1;
    int32_t nextEventFlagId = 1;
    int32_t nextAlarmId = 1;

    EeInterruptControllerState& controller(EeInterruptController which) {
        return controllers[static_cast<uint8_t>(which)];
    }
    void reset() { *this = EeKernelObjects{}; }
};
