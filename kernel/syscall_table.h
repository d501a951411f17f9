#pragma once
// The EE syscall number table: which built-in handler answers each number
// from -255 to 254. Negative numbers are the interrupt-context forms the SDK
// issues; a number may share its handler with another (4 and 35 both end the
// thread), and a number absent from the table has no handler.

#include <array>
#include <atomic>
#include <cstdint>
#include <span>

#include "runtime/guest_function.h"

namespace ps2_syscalls {

inline constexpr int32_t kFirstSyscallNumber = -255;
inline constexpr int32_t kLastSyscallNumber = 254;

struct SyscallBinding {
    int32_t number;
    GuestFunction handler;
};

// Every number that has a handler, each once.
std::span<const SyscallBinding> syscallBindings();

inline constexpr size_t kSyscallNumberCount = kLastSyscallNumber - kFirstSyscallNumber + 1;

// Every number's handler, slot number + 255: the built-in table's at start,
// and the numbers bindUpperSyscall binds.
using SyscallSlots = std::array<std::atomic<GuestFunction>, kSyscallNumberCount>;
extern constinit SyscallSlots gSyscallSlots;

// The handler of the number, or null when it has none: one bounds test and one load.
inline GuestFunction syscallHandler(int32_t number) {
    const uint32_t slot = static_cast<uint32_t>(number) - static_cast<uint32_t>(kFirstSyscallNumber);
    if (slot >= kSyscallNumberCount) return nullptr;
    return gSyscallSlots[slot].load(std::memory_order_acquire);
}

// A number whose handler lives above the kernel (the SIF DMA and register
// calls, 118 to 122 and their negative forms, are sif/'s) is bound by that
// layer at start-up; null unbinds it. False, with nothing changed, for a
// number outside -255..254 or one that the table above already binds.
// Any thread.
bool bindUpperSyscall(int32_t number, GuestFunction handler);

}  // namespace ps2_syscalls
