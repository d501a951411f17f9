#pragma once
// Calls of one guest-call handler on a GuestHarness's context, as the tests
// of the library calls make them.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "runtime/guest_function.h"
#include "runtime/r5900_context.h"
#include "tests/support/runtime/guest_harness.h"

namespace vektest {

// a0-a3, t0 and t1 from the arguments in order (each zero-extended; those not
// given are 0) and v0's upper half poisoned. Checks that the handler set the
// whole of v0 (its upper half comes back 0) and answers v0's low 64 bits.
inline int64_t callHandler(GuestHarness& guest, GuestFunction fn, std::initializer_list<uint32_t> args = {}) {
    static constexpr int kArgRegs[] = {kRegA0, kRegA1, kRegA2, kRegA3, kRegT0, kRegT1};
    constexpr size_t kArgCount = sizeof(kArgRegs) / sizeof(kArgRegs[0]);
    EXPECT_LE(args.size(), kArgCount) << "more arguments than argument registers";
    R5900Context& ctx = guest.ctx();
    for (int reg : kArgRegs) ctx.gpr[reg].u64[0] = 0;
    size_t i = 0;
    for (uint32_t value : args) {
        if (i == kArgCount) break;
        ctx.gpr[kArgRegs[i++]].u64[0] = value;
    }
    ctx.gpr[kRegV0].u64[1] = 0xDEAD;
    fn(guest.rdram(), &ctx, &guest.runtime());
    EXPECT_EQ(ctx.gpr[kRegV0].u64[1], 0u);
    return ctx.gpr[kRegV0].s64[0];
}

// a0, a1, ... (a0-a3, then t0-t3) from the arguments in order as the
// generated code leaves 32-bit values (sign-extended); the registers after
// them as they were. Answers v0's low 64 bits.
inline int64_t callWithWords(GuestHarness& guest, GuestFunction fn, std::initializer_list<uint32_t> args) {
    R5900Context& ctx = guest.ctx();
    int reg = kRegA0;
    for (uint32_t value : args) ctx.setReg32(reg++, static_cast<int32_t>(value));
    fn(guest.rdram(), &ctx, &guest.runtime());
    return ctx.gpr[kRegV0].s64[0];
}

}  // namespace vektest
