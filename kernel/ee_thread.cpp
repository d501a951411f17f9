/*
 * Turns thread states and wait kinds into the labels of the state dump, with "?" for a value
 * outside the enum, and finds the kernel object a wait record refers to.
 */
#include "kernel/ee_thread.h"

const char* eeThreadStateName(EeThreadState state) {
    switch (state) {
        case EeThreadState::Running: return "in corsa";
        case EeThreadState::Ready: return "pronto";
        case EeThreadState::Waiting: return "in attesa";
        case EeThreadState::WaitingSuspended: return "in attesa+sospeso";
        case EeThreadState::Suspended: return "sospeso";
        case EeThreadState::Dormant: return "dormiente";
    }
    return "?";
}

const char* eeWaitKindName(EeWaitKind kind) {
    switch (kind) {
        case EeWaitKind::None: return "-";
        case EeWaitKind::Sleep: return "sleep";
        case EeWaitKind::Semaphore: return "semaforo";
        case EeWaitKind::EventFlag: return "eventflag";
        case EeWaitKind::VSync: return "vsync";
        case EeWaitKind::External: return "esterno";
        case EeWaitKind::Mpeg: return "mpeg";
    }
    return "?";
}

// Kind and stored alternative must agree: a Semaphore record whose data is still monostate gives
// 0, where std::get would throw.
uint32_t EeWaitRecord::objectId() const {
    if (kind == EeWaitKind::Semaphore) {
        if (const auto* sema = std::get_if<SemaWait>(&data)) return sema->semaphoreId;
    } else if (kind == EeWaitKind::EventFlag) {
        if (const auto* flag = std::get_if<EventFlagWait>(&data)) return flag->flagId;
    }
    return 0;
}
