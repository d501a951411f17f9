#pragma once
// A guest function that host code asks the scheduler to run as a frame on a
// guest thread: the frame's context replaces the thread's registers until the
// function returns to address 0, then the frame is popped and its completion
// runs.

#include <atomic>
#include <cstdint>
#include <functional>

#include "runtime/r5900_context.h"

enum class GuestInvocationKind : uint8_t {
    InterruptHandler = 0,   // queued by interrupt delivery
    AlarmHandler = 1,       // queued by alarm expiry
    VSyncCallback = 2,      // queued by the vblank start
    SifRpcFunction = 3,     // nested: a SIF RPC server or end function
    SyscallOverride = 4,    // nested: a SetSyscall handler; the tag is the syscall number
    ThreadExitHandler = 5,  // nested, several at once
    IpuCallback = 6,        // nested
    MpegCallback = 7,       // nested; queued invocations may start on top of it
    SifCommandHandler = 8,  // queued by SIF command delivery
};

// Called after the function returned, with the finished frame's registers and
// the caller's active context (the frame below, or the thread's own).
using InvocationCompletion = std::function<void(const R5900Context& finished, R5900Context& caller)>;

struct GuestInvocation {
    GuestInvocationKind kind = GuestInvocationKind::InterruptHandler;
    uint64_t sequence = 0;  // assigned by the scheduler when queued or pushed; the first is 1
    uint64_t tag = 0;       // the key of the request (the syscall number for kind 4)
    R5900Context context = R5900Context::fresh();  // pc = the function, sp 0 = give it a stack, ra = 0
    InvocationCompletion completion;

    // An invocation of `entry` on a fresh context with a0-a2, gp set from
    // 32-bit values (sign-extended, upper 64 bits clear); sp and ra are 0.
    static GuestInvocation call(GuestInvocationKind kind, uint32_t entry, uint32_t gp, uint32_t a0 = 0,
                                uint32_t a1 = 0, uint32_t a2 = 0);
};

// Size of every invocation stack.
inline constexpr uint32_t kGuestInvocationStackSize = 0x4000;

// Invocation-stack assignments, process-wide: stacks carved anew, stacks reused.
struct InvocationStackCounters {
    std::atomic<uint32_t> created{0};
    std::atomic<uint32_t> reused{0};
};
inline InvocationStackCounters& invocationStackCounters() {
    static InvocationStackCounters counters;
    return counters;
}
