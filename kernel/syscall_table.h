#pragma once
// The EE syscall number table: which built-in handler answers each number
// from -255 to 254. Negative numbers are the interrupt-context forms the SDK
// issues; a number may share its handler with another (4 and 35 both end the
// thread), and a number absent from the table has no handler.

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

// The handler of the number, or null when it has none.
GuestFunction syscallHandler(int32_t number);

}  // namespace ps2_syscalls
