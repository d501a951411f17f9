#pragma once
// One guest EE thread: its registers, its kernel attributes, why it waits and
// the nested guest calls (frames) running on it.

#include <cstdint>
#include <functional>
#include <variant>
#include <vector>

#include "kernel/guest_invocation.h"
#include "runtime/r5900_context.h"

// The names are those of the state dump.
enum class EeThreadState : uint8_t {
    Running = 0,           // "in corsa"
    Ready = 1,             // "pronto": exactly the threads in a ready level
    Waiting = 2,           // "in attesa"
    WaitingSuspended = 3,  // "in attesa+sospeso"
    Suspended = 4,         // "sospeso"
    Dormant = 5,           // "dormiente"
};
const char* eeThreadStateName(EeThreadState state);

inline bool isWaitingState(EeThreadState state) {
    return state == EeThreadState::Waiting || state == EeThreadState::WaitingSuspended;
}

enum class EeWaitKind : uint8_t {
    None = 0,       // "-"
    Sleep = 1,      // "sleep"
    Semaphore = 2,  // "semaforo"
    EventFlag = 3,  // "eventflag"
    VSync = 4,      // "vsync"
    External = 5,   // "esterno"
    Mpeg = 6,       // "mpeg"
};
const char* eeWaitKindName(EeWaitKind kind);

struct SemaWait {
    uint32_t semaphoreId = 0;
};
struct EventFlagWait {
    uint32_t flagId = 0;
    uint32_t wantedBits = 0;
    uint32_t mode = 0;
    uint32_t resultAddress = 0;  // guest address that receives the bits, 0 = none
};
struct VSyncWait {
    uint64_t target = 0;  // released once the vsync count is above it
    int32_t result = 0;   // negative: the field parity of the count instead
};
struct ExternalWait {
    uint32_t id = 0;
    uint64_t handle = 0;
};
// Only the alternative that was stored can be read (std::get_if).
using EeWaitData = std::variant<std::monostate, SemaWait, EventFlagWait, VSyncWait, ExternalWait>;

// Runs on the thread's active context before the thread next enters guest
// code; it may move pc, set registers or block the thread again.
using WaitContinuation = std::function<void(R5900Context&)>;

struct EeWaitRecord {
    EeWaitKind kind = EeWaitKind::None;
    EeWaitData data;
    WaitContinuation continuation;

    void clear() { *this = EeWaitRecord{}; }
    // The semaphore or event-flag id for those kinds, else 0.
    uint32_t objectId() const;
};

struct EeThread {
    int32_t id = 0;  // 1 main, 2..255 created, negative for invocation threads
    R5900Context context = R5900Context::fresh();
    uint32_t entry = 0;
    uint32_t stack = 0;  // lowest stack address, 0 = none given
    uint32_t stackSize = 0;
    uint32_t gp = 0;  // 0 = the caller's
    uint32_t attributes = 0;
    uint32_t option = 0;
    uint32_t argument = 0;
    uint32_t initialPriority = 0;
    uint32_t currentPriority = 0;  // 0..127, selects the ready level
    EeThreadState state = EeThreadState::Dormant;
    uint32_t suspendCount = 0;
    uint32_t wakeupCount = 0;
    bool ownsStack = false;   // taken from the guest heap by StartThread; freed when the thread goes
    uint32_t localBlock = 0;  // 256-byte local block, 0 until first asked for
    EeWaitRecord wait;
    WaitContinuation resumeContinuation;
    std::vector<GuestInvocation> frames;  // nested guest calls, the last on top
    // A call that guestBranch left for the dispatcher because the scheduler
    // asked for the host stack first: pc is the callee, and a callee that
    // leaves pc at its own address (a handler) returns to returnAddress, as
    // it would have inside guestBranch. `context` names the registers it was
    // made with (the thread's own or a frame's); null when none is owed.
    struct DeferredCall {
        const R5900Context* context = nullptr;
        uint32_t target = 0;
        uint32_t returnAddress = 0;
    } deferredCall;

    // The registers the thread runs with: its top frame's, or its own.
    R5900Context& activeContext() { return frames.empty() ? context : frames.back().context; }
    const R5900Context& activeContext() const { return frames.empty() ? context : frames.back().context; }
};
