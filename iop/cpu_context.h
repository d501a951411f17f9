#pragma once
// kovu::iop::detail::IopCpuContext: the register context of one IOP thread or
// of one nested call from host code. The interpreter keeps all machine state
// here: registers, the load still in flight, the branch whose delay slot is
// next, and the requests that the kernel libraries set to end a turn.

#include <cstdint>

namespace kovu::iop::detail {

namespace iop_reg {
inline constexpr int kV0 = 2;
inline constexpr int kV1 = 3;
inline constexpr int kA0 = 4;
inline constexpr int kA1 = 5;
inline constexpr int kA2 = 6;
inline constexpr int kA3 = 7;
inline constexpr int kGp = 28;
inline constexpr int kSp = 29;
inline constexpr int kRa = 31;
}  // namespace iop_reg

namespace iop_cop0 {
inline constexpr int kBadVAddr = 8;
inline constexpr int kSr = 12;
inline constexpr int kCause = 13;
inline constexpr int kEpc = 14;
}  // namespace iop_cop0

// The ra of a started thread and of a nested call: a context whose pc
// reaches one of them has ended (they are never executed).
inline constexpr uint32_t kThreadReturnSentinel = 0x1FFFFF00;
inline constexpr uint32_t kCallReturnSentinel = 0x1FFFFF04;

struct IopCpuContext {
    uint32_t gpr[32] = {};  // r0 is 0 after every instruction
    uint32_t hi = 0;
    uint32_t lo = 0;
    uint32_t pc = 0;  // address of the next instruction
    uint32_t cop0[32] = {};
    uint32_t pendingLoadReg = 0;  // register of the load still in flight
    uint32_t pendingLoadValue = 0;
    bool loadPending = false;
    bool inDelaySlot = false;  // the instruction at pc is a taken branch's delay slot
    uint32_t branchTarget = 0;
    bool exitRequested = false;    // the context takes no further step
    bool yieldRequested = false;   // the current turn or nested call ends
    bool exceptionRaised = false;  // the last instruction entered the exception vector
};

}  // namespace kovu::iop::detail
