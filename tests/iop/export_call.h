#pragma once
// The context of a direct call into one export of an IOP library, as the
// library tests make it: the four argument registers, gp and sp at fixed
// addresses of the test's memory (the stack is where the caller puts the
// arguments after the fourth), and v0 poisoned so that an export that does
// not answer shows.

#include <cstdint>

#include "iop/cpu_context.h"

namespace vektest {

inline constexpr uint32_t kIopExportGp = 0x7000;
inline constexpr uint32_t kIopExportSp = 0x8000;
inline constexpr uint32_t kIopExportNoAnswer = 0xDEAD;

inline kovu::iop::detail::IopCpuContext iopExportContext(uint32_t a0 = 0, uint32_t a1 = 0, uint32_t a2 = 0,
                                                         uint32_t a3 = 0) {
    namespace reg = kovu::iop::detail::iop_reg;
    kovu::iop::detail::IopCpuContext ctx;
    ctx.gpr[reg::kA0] = a0;
    ctx.gpr[reg::kA1] = a1;
    ctx.gpr[reg::kA2] = a2;
    ctx.gpr[reg::kA3] = a3;
    ctx.gpr[reg::kGp] = kIopExportGp;
    ctx.gpr[reg::kSp] = kIopExportSp;
    ctx.gpr[reg::kV0] = kIopExportNoAnswer;
    return ctx;
}

}  // namespace vektest
