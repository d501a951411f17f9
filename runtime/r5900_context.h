#pragma once
// The guest EE register record shared by generated code and the runtime.
// The field order and widths are the one numeric layout both sides agree on.

#include <cstdint>
#include <cstring>

// One 128-bit guest register, viewable by lane width.
union GuestReg128 {
    uint8_t u8[16];
    uint16_t u16[8];
    uint32_t u32[4];
    int32_t s32[4];
    uint64_t u64[2];
    int64_t s64[2];
    float f32[4];
};
static_assert(sizeof(GuestReg128) == 16);

// COP0 register numbers in MIPS order, as indices into R5900Context::cop0.
enum Cop0Index : uint32_t {
    kCop0Index = 0,
    kCop0Random,
    kCop0EntryLo0,
    kCop0EntryLo1,
    kCop0Context,
    kCop0PageMask,
    kCop0Wired,
    kCop0BadVAddr,
    kCop0Count,
    kCop0EntryHi,
    kCop0Compare,
    kCop0Status,
    kCop0Cause,
    kCop0EPC,
    kCop0PRId,
    kCop0Config,
    kCop0BadPAddr,
    kCop0Debug,
    kCop0Perf,
    kCop0TagLo,
    kCop0TagHi,
    kCop0ErrorEPC,
    kCop0RegisterCount  // 22
};

// General register numbers used by handlers.
enum GprIndex : int {
    kRegZero = 0, kRegAt = 1, kRegV0 = 2, kRegV1 = 3,
    kRegA0 = 4, kRegA1 = 5, kRegA2 = 6, kRegA3 = 7,
    kRegT0 = 8, kRegT1 = 9, kRegT2 = 10, kRegT3 = 11,
    kRegS0 = 16, kRegS1 = 17,
    kRegGp = 28, kRegSp = 29, kRegFp = 30, kRegRa = 31
};

struct R5900Context {
    GuestReg128 gpr[32];
    uint32_t pc;
    uint64_t hi, lo;
    uint64_t hi1, lo1;
    uint32_t sa;

    GuestReg128 vf[32];
    uint16_t vi[16];
    float vuQ, vuP;
    GuestReg128 vuR;
    GuestReg128 acc;
    uint32_t vuStatusFlag, vuMacFlag, vuClipFlag;
    uint32_t vuI;          // VU0 I register
    uint32_t vuFbrst;      // FBRST: bits 10/11 are the VU1 D-bit / T-bit enables
    uint32_t vu0Status;    // VU0 status word; bits 9/10 receive the VU1 D/T stop flags

    uint32_t cop0[kCop0RegisterCount];
    uint32_t eretScratch[2];  // cleared at the end of every ERET

    uint8_t inDelaySlot;
    uint32_t branchPc;

    uint32_t fpr[32];  // single-precision bit patterns
    uint32_t fpuAcc;
    uint32_t fcr31;

    // All zero except Q = 1.0, Random = 47, Status = 0x10001, PRId = 0x2E20.
    void resetToFresh() {
        std::memset(this, 0, sizeof(*this));
        vuQ = 1.0f;
        cop0[kCop0Random] = 47;
        cop0[kCop0Status] = 0x10001;
        cop0[kCop0PRId] = 0x2E20;
    }
    static R5900Context fresh() {
        R5900Context c;
        c.resetToFresh();
        return c;
    }

    uint32_t u32(int reg) const { return gpr[reg].u32[0]; }
    int32_t s32(int reg) const { return gpr[reg].s32[0]; }
    uint64_t u64(int reg) const { return gpr[reg].u64[0]; }

    // Handler results: v0 as a 64-bit value with the upper half cleared.
    void setV0(uint64_t value) {
        gpr[kRegV0].u64[0] = value;
        gpr[kRegV0].u64[1] = 0;
    }
    void setV0Signed(int32_t value) { setV0(static_cast<uint64_t>(static_cast<int64_t>(value))); }
    // A 32-bit result sign-extended into the low 64 bits, upper 64 bits clear.
    void setReg32(int reg, int32_t value) {
        gpr[reg].s64[0] = value;
        gpr[reg].u64[1] = 0;
    }
};
