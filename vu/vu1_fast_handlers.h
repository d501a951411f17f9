#pragma once
// The operation handlers of the VU1 fast path: IEEE single precision with
// the SIMD control word 0xFFC0 (toward zero, denormals read and written as
// zero), operands clamped by the PS2 float rule; MAC, clip and Q results wait
// in the run state for the commit records the translator places.

#include <cstdint>

#include "vu/vu1_fast_op.h"

// The SIMD control word of a fast-path chain.
constexpr uint32_t kVu1FastMxcsr = 0xFFC0;

struct Vu1FastPath {
    // operation: 0 ADD, 1 SUB, 2 MUL, 3 MADD, 4 MSUB; operandForm: 0-3 the
    // broadcast lane of ft, 4 the ft vector, 5 Q, 6 or more I; toAcc picks
    // the form that writes ACC.
    static Vu1FastHandler selectArithmeticHandler(uint32_t operation, uint32_t operandForm, bool toAcc);
    // MAX or MINI: operandForm 0-3 broadcast, 4 vector, 5 or more I.
    static Vu1FastHandler selectMinMaxHandler(bool takeMax, uint32_t operandForm);
    // scaleIndex 0-3: ITOF0/FTOI0, 4, 12, 15.
    static Vu1FastHandler itofHandler(uint32_t scaleIndex);
    static Vu1FastHandler ftoiHandler(uint32_t scaleIndex);

    static const Vu1FastOp* opmula(Vu1FastState& state, const Vu1FastOp& op);
    static const Vu1FastOp* opmsub(Vu1FastState& state, const Vu1FastOp& op);
    static const Vu1FastOp* abs(Vu1FastState& state, const Vu1FastOp& op);
    static const Vu1FastOp* clip(Vu1FastState& state, const Vu1FastOp& op);

    static const Vu1FastOp* commitMacFlag(Vu1FastState& state, const Vu1FastOp& op);
    static const Vu1FastOp* commitClipFlag(Vu1FastState& state, const Vu1FastOp& op);
    static const Vu1FastOp* commitQ(Vu1FastState& state, const Vu1FastOp& op);

    static const Vu1FastOp* lq(Vu1FastState& state, const Vu1FastOp& op);
    static const Vu1FastOp* sq(Vu1FastState& state, const Vu1FastOp& op);
    static const Vu1FastOp* lqi(Vu1FastState& state, const Vu1FastOp& op);
    static const Vu1FastOp* lqd(Vu1FastState& state, const Vu1FastOp& op);
    static const Vu1FastOp* sqi(Vu1FastState& state, const Vu1FastOp& op);
    static const Vu1FastOp* sqd(Vu1FastState& state, const Vu1FastOp& op);
    static const Vu1FastOp* ilw(Vu1FastState& state, const Vu1FastOp& op);
    static const Vu1FastOp* ilwr(Vu1FastState& state, const Vu1FastOp& op);
    static const Vu1FastOp* isw(Vu1FastState& state, const Vu1FastOp& op);
    static const Vu1FastOp* iswr(Vu1FastState& state, const Vu1FastOp& op);

    // IADDIU, ISUBIU (imm negated) and IADDI share one handler.
    static const Vu1FastOp* iaddImmediate(Vu1FastState& state, const Vu1FastOp& op);
    static const Vu1FastOp* iadd(Vu1FastState& state, const Vu1FastOp& op);
    static const Vu1FastOp* isub(Vu1FastState& state, const Vu1FastOp& op);
    static const Vu1FastOp* iand(Vu1FastState& state, const Vu1FastOp& op);
    static const Vu1FastOp* ior(Vu1FastState& state, const Vu1FastOp& op);

    static const Vu1FastOp* fceq(Vu1FastState& state, const Vu1FastOp& op);
    static const Vu1FastOp* fcand(Vu1FastState& state, const Vu1FastOp& op);
    static const Vu1FastOp* fcor(Vu1FastState& state, const Vu1FastOp& op);
    static const Vu1FastOp* fcget(Vu1FastState& state, const Vu1FastOp& op);
    static const Vu1FastOp* fmeq(Vu1FastState& state, const Vu1FastOp& op);
    static const Vu1FastOp* fmand(Vu1FastState& state, const Vu1FastOp& op);
    static const Vu1FastOp* fmor(Vu1FastState& state, const Vu1FastOp& op);

    static const Vu1FastOp* move(Vu1FastState& state, const Vu1FastOp& op);
    static const Vu1FastOp* mr32(Vu1FastState& state, const Vu1FastOp& op);
    static const Vu1FastOp* mtir(Vu1FastState& state, const Vu1FastOp& op);
    static const Vu1FastOp* mfir(Vu1FastState& state, const Vu1FastOp& op);
    static const Vu1FastOp* xtop(Vu1FastState& state, const Vu1FastOp& op);
    static const Vu1FastOp* xitop(Vu1FastState& state, const Vu1FastOp& op);

    static const Vu1FastOp* div(Vu1FastState& state, const Vu1FastOp& op);
    static const Vu1FastOp* sqrt(Vu1FastState& state, const Vu1FastOp& op);
    static const Vu1FastOp* rsqrt(Vu1FastState& state, const Vu1FastOp& op);

    static const Vu1FastOp* xgkick(Vu1FastState& state, const Vu1FastOp& op);
};
