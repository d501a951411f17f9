#pragma once
// kovu::iop::detail::R3000Interpreter: executes one MIPS R3000 instruction of
// IOP code on an IopCpuContext, with branch and load delay slots, the MIPS I
// integer set, the system coprocessor's moves and RFE, and the exceptions
// (address errors, syscall, break, reserved instruction, overflow).
//
// Decoding is one switch over a single index (the opcode, or 64 + funct for
// SPECIAL), so an instruction costs no allocation and no lookup beyond that
// one table. Aligned RAM fetches and loads read IOP RAM directly; stores go
// through IopMemory, which marks the bytes written.

#include <cstdint>

#include "iop/cpu_context.h"

namespace kovu::iop::detail {

class IopMemory;

namespace iop_exception {
inline constexpr uint32_t kInterrupt = 0;
inline constexpr uint32_t kAddressLoad = 4;
inline constexpr uint32_t kAddressStore = 5;
inline constexpr uint32_t kSyscall = 8;
inline constexpr uint32_t kBreak = 9;
inline constexpr uint32_t kReservedInstruction = 10;
inline constexpr uint32_t kOverflow = 12;
}  // namespace iop_exception

inline constexpr uint32_t kExceptionVector = 0x80000080;
inline constexpr uint32_t kBootExceptionVector = 0xBFC00180;  // with SR bit 22 (BEV)

class R3000Interpreter {
public:
    explicit R3000Interpreter(IopMemory& memory);

    // Executes the instruction at ctx.pc; true unless the exit request is set.
    bool interpretR3000(IopCpuContext& ctx);

    // Exception entry: EPC, Cause (code, BD), BadVAddr for address errors,
    // the status push and the vector; drops the load in flight.
    static void raiseException(IopCpuContext& ctx, uint32_t code, uint32_t pc, bool inDelaySlot,
                               uint32_t badVAddr = 0);

    // a + b and a - b as ADD and SUB see them: false on signed overflow.
    static bool checkedAdd(uint32_t a, uint32_t b, uint32_t& result);
    static bool checkedSub(uint32_t a, uint32_t b, uint32_t& result);

private:
    IopMemory& memory_;
    uint8_t* ram_;
};

}  // namespace kovu::iop::detail
