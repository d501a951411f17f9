#pragma once
// The form of every generated guest function, every SDK/kernel handler and
// every port override: RDRAM base, guest registers, runtime. Results travel
// in the context (v0 for values, pc for where execution continues).

#include <cstdint>

struct R5900Context;
class PS2Runtime;

using GuestFunction = void (*)(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);

// The kind of a branch that leaves a generated function.
enum class GuestBranchKind : int32_t {
    DirectJump = 0,
    DirectCall = 1,
    IndirectJump = 2,
    IndirectCall = 3,
    Return = 4,
};

// DirectCall and IndirectCall: the kinds that return to the caller.
constexpr bool isGuestCall(GuestBranchKind kind) {
    return kind == GuestBranchKind::DirectCall || kind == GuestBranchKind::IndirectCall;
}
