// The lower-instruction handlers of the VU1 fast path: loads and stores that
// wrap inside data memory, the integer, flag-test and move operations, the
// divider into the pending Q, and XGKICK of a whole packet.

#include <bit>
#include <cmath>
#include <cstring>

#include "vu/vu1_fast_handlers.h"
#include "vu/vu1_fast_simd.h"
#include "vu/vu_core.h"

using namespace vu1_simd;

namespace {

// The upper half of the input is dropped: 0x00018000 becomes 0xFFFF8000.
uint32_t signExtend16(uint32_t value) { return uint32_t(int32_t(int16_t(value & 0xFFFF))); }

uint32_t& vi(Vu1FastState& state, uint32_t index) { return state.regs->vi[index & 15]; }

// Writes to VI0 are dropped, so it keeps its value. Other results are cut to 16 bits and
// sign-extended, which makes 0x7FFF + 1 wrap to -32768.
void setVi(Vu1FastState& state, uint32_t index, uint32_t value) {
    if ((index & 15) != 0) vi(state, index) = signExtend16(value);
}
// Stores the word as given, for results that need no 16-bit wrap such as flag tests and bitwise
// operations. VI0 is protected here too.
void setViRaw(Vu1FastState& state, uint32_t index, uint32_t value) {
    if ((index & 15) != 0) vi(state, index) = value;
}

uint8_t* offsetAddress(Vu1FastState& state, const Vu1FastOp& op) {
    const uint32_t base = vi(state, op.index1);
    // Addresses count 16-byte quadwords, and the product is masked after the unsigned sum. Base 0
    // with imm -1 gives 0xFFFFFFF0, which under a mask of 0x3FFF is 0x3FF0, the last quadword.
    return state.dataMemory + ((static_cast<uint32_t>(op.imm) + base) * 16u & state.dataMask);
}
uint8_t* registerAddress(Vu1FastState& state, uint32_t base) {
    return state.dataMemory + ((base * 16u) & state.dataMask);
}

// Through setVi, a base of VI0 never moves and the others wrap at 16 bits.
void step(Vu1FastState& state, uint32_t index, uint32_t delta) { setVi(state, index, vi(state, index) + delta); }

void loadInto(const Vu1FastOp& op, const uint8_t* address) {
    // A null destination skips only the register write; lqi and lqd still step their base.
    if (op.dst != nullptr) maskedWrite(op.dst, loadBits(address), op.mask);
}

void loadInteger(Vu1FastState& state, const Vu1FastOp& op, const uint8_t* address) {
    uint32_t word = 0;
    // aux picks one 32-bit lane of the quadword, and setVi then keeps its low 16 bits,
    // sign-extended.
    std::memcpy(&word, address + 4 * (op.aux & 3), 4);
    setVi(state, op.index2, word);
}

void storeInteger(Vu1FastState& state, const Vu1FastOp& op, uint8_t* address) {
    // The stored word is zero-extended, unlike the register: -1 goes to memory as 0x0000FFFF in
    // each lane the mask selects.
    const uint32_t value = vi(state, op.index2) & 0xFFFF;
    maskedWrite(address, _mm_set1_epi32(int32_t(value)), op.mask);
}

float normalisedLane(const VuVector* reg, uint32_t lane) {
    // The raw bits are clamped before they become a host float, so the divider calculates only
    // with values the PS2 rule allows.
    return std::bit_cast<float>(vuClampFloat(reg->u[lane & 3]));
}

uint32_t signedMaximum(bool negative) { return (negative ? kVuSignBit : 0u) | kVuMaxMagnitude; }

}  // namespace

const Vu1FastOp* Vu1FastPath::lq(Vu1FastState& state, const Vu1FastOp& op) {
    loadInto(op, offsetAddress(state, op));
    return &op + 1;
}

const Vu1FastOp* Vu1FastPath::sq(Vu1FastState& state, const Vu1FastOp& op) {
    maskedWrite(offsetAddress(state, op), loadBits(op.src1), op.mask);
    return &op + 1;
}

const Vu1FastOp* Vu1FastPath::lqi(Vu1FastState& state, const Vu1FastOp& op) {
    // The address uses the base before the step: a base of 5 loads quadword 5 and leaves 6.
    loadInto(op, registerAddress(state, vi(state, op.index1)));
    step(state, op.index1, 1);
    return &op + 1;
}

const Vu1FastOp* Vu1FastPath::lqd(Vu1FastState& state, const Vu1FastOp& op) {
    // Here the step comes first: a base of 5 loads quadword 4, and a base of 0 wraps to the last
    // quadword.
    step(state, op.index1, uint32_t(-1));
    loadInto(op, registerAddress(state, vi(state, op.index1)));
    return &op + 1;
}

const Vu1FastOp* Vu1FastPath::sqi(Vu1FastState& state, const Vu1FastOp& op) {
    // As in lqi, the store uses the old base and the increment follows.
    maskedWrite(registerAddress(state, vi(state, op.index1)), loadBits(op.src1), op.mask);
    step(state, op.index1, 1);
    return &op + 1;
}

const Vu1FastOp* Vu1FastPath::sqd(Vu1FastState& state, const Vu1FastOp& op) {
    // As in lqd, the base is lowered before it forms the address.
    step(state, op.index1, uint32_t(-1));
    maskedWrite(registerAddress(state, vi(state, op.index1)), loadBits(op.src1), op.mask);
    return &op + 1;
}

const Vu1FastOp* Vu1FastPath::ilw(Vu1FastState& state, const Vu1FastOp& op) {
    loadInteger(state, op, offsetAddress(state, op));
    return &op + 1;
}

const Vu1FastOp* Vu1FastPath::ilwr(Vu1FastState& state, const Vu1FastOp& op) {
    loadInteger(state, op, registerAddress(state, vi(state, op.index1)));
    return &op + 1;
}

const Vu1FastOp* Vu1FastPath::isw(Vu1FastState& state, const Vu1FastOp& op) {
    storeInteger(state, op, offsetAddress(state, op));
    return &op + 1;
}

const Vu1FastOp* Vu1FastPath::iswr(Vu1FastState& state, const Vu1FastOp& op) {
    storeInteger(state, op, registerAddress(state, vi(state, op.index1)));
    return &op + 1;
}

const Vu1FastOp* Vu1FastPath::iaddImmediate(Vu1FastState& state, const Vu1FastOp& op) {
    // The unsigned sum handles negative immediates by wrapping: 5 with imm -1 gives 4.
    setVi(state, op.index2, vi(state, op.index1) + static_cast<uint32_t>(op.imm));
    return &op + 1;
}

const Vu1FastOp* Vu1FastPath::iadd(Vu1FastState& state, const Vu1FastOp& op) {
    // index1 and index2 both name sources in the three-register forms, so the destination comes
    // from aux.
    setVi(state, op.aux, vi(state, op.index1) + vi(state, op.index2));
    return &op + 1;
}

const Vu1FastOp* Vu1FastPath::isub(Vu1FastState& state, const Vu1FastOp& op) {
    setVi(state, op.aux, vi(state, op.index1) - vi(state, op.index2));
    return &op + 1;
}

const Vu1FastOp* Vu1FastPath::iand(Vu1FastState& state, const Vu1FastOp& op) {
    // A bitwise result has no carry to cut off, so the full word is kept without a new sign
    // extension.
    setViRaw(state, op.aux, vi(state, op.index1) & vi(state, op.index2));
    return &op + 1;
}

const Vu1FastOp* Vu1FastPath::ior(Vu1FastState& state, const Vu1FastOp& op) {
    setViRaw(state, op.aux, vi(state, op.index1) | vi(state, op.index2));
    return &op + 1;
}

const Vu1FastOp* Vu1FastPath::fceq(Vu1FastState& state, const Vu1FastOp& op) {
    // Clip tests answer in VI1, whatever the record's indexes say. Only the low 24 flag bits take
    // part, so an immediate with higher bits set could never match.
    setViRaw(state, 1, (state.regs->clipFlag & 0xFFFFFF) == static_cast<uint32_t>(op.imm) ? 1 : 0);
    return &op + 1;
}

const Vu1FastOp* Vu1FastPath::fcand(Vu1FastState& state, const Vu1FastOp& op) {
    // One shared bit is enough for a 1.
    setViRaw(state, 1, (state.regs->clipFlag & static_cast<uint32_t>(op.imm)) != 0 ? 1 : 0);
    return &op + 1;
}

const Vu1FastOp* Vu1FastPath::fcor(Vu1FastState& state, const Vu1FastOp& op) {
    // The answer is 1 when flag and immediate together fill all 24 bits: 0xFFFF00 with 0x0000FF
    // does.
    setViRaw(state, 1, ((state.regs->clipFlag | static_cast<uint32_t>(op.imm)) & 0xFFFFFF) == 0xFFFFFF ? 1 : 0);
    return &op + 1;
}

const Vu1FastOp* Vu1FastPath::fcget(Vu1FastState& state, const Vu1FastOp& op) {
    setViRaw(state, op.index2, state.regs->clipFlag & 0xFFF);
    return &op + 1;
}

const Vu1FastOp* Vu1FastPath::fmeq(Vu1FastState& state, const Vu1FastOp& op) {
    // Both sides are cut to 16 bits because a VI may hold a sign extension: 0xFFFF8000 must match
    // a MAC flag of 0x8000.
    setViRaw(state, op.index2, (state.regs->macFlag & 0xFFFF) == (vi(state, op.index1) & 0xFFFF) ? 1 : 0);
    return &op + 1;
}

const Vu1FastOp* Vu1FastPath::fmand(Vu1FastState& state, const Vu1FastOp& op) {
    setViRaw(state, op.index2, (vi(state, op.index1) & 0xFFFF) & (state.regs->macFlag & 0xFFFF));
    return &op + 1;
}

const Vu1FastOp* Vu1FastPath::fmor(Vu1FastState& state, const Vu1FastOp& op) {
    setViRaw(state, op.index2, (vi(state, op.index1) & 0xFFFF) | state.regs->macFlag);
    return &op + 1;
}

const Vu1FastOp* Vu1FastPath::move(Vu1FastState&, const Vu1FastOp& op) {
    maskedWrite(op.dst, loadBits(op.src1), op.mask);
    return &op + 1;
}

const Vu1FastOp* Vu1FastPath::mr32(Vu1FastState&, const Vu1FastOp& op) {
    const __m128i v = loadBits(op.src1);
    // Lanes rotate down by one, so (1, 2, 3, 4) becomes (2, 3, 4, 1), and the mask then picks
    // destination lanes. The source is loaded beforehand, so dst and src1 may be the same
    // register.
    maskedWrite(op.dst, _mm_shuffle_epi32(v, _MM_SHUFFLE(0, 3, 2, 1)), op.mask);
    return &op + 1;
}

const Vu1FastOp* Vu1FastPath::mtir(Vu1FastState& state, const Vu1FastOp& op) {
    // This moves the lane's low 16 raw bits; the float is not converted to an integer.
    setVi(state, op.index2, op.src1->u[op.aux & 3]);
    return &op + 1;
}

const Vu1FastOp* Vu1FastPath::mfir(Vu1FastState& state, const Vu1FastOp& op) {
    // The sign-extended integer is copied as bits into each selected lane, not converted to a
    // float.
    maskedWrite(op.dst, _mm_set1_epi32(int32_t(signExtend16(vi(state, op.index1)))), op.mask);
    return &op + 1;
}

const Vu1FastOp* Vu1FastPath::xtop(Vu1FastState& state, const Vu1FastOp& op) {
    setViRaw(state, op.index2, state.regs->top & 0x3FF);
    return &op + 1;
}

const Vu1FastOp* Vu1FastPath::xitop(Vu1FastState& state, const Vu1FastOp& op) {
    setViRaw(state, op.index2, state.regs->itop & 0x3FF);
    return &op + 1;
}

const Vu1FastOp* Vu1FastPath::div(Vu1FastState& state, const Vu1FastOp& op) {
    const float num = normalisedLane(op.src1, op.index1);
    const float den = normalisedLane(op.src2, op.index2);
    // The comparison also catches -0, whose sign still counts: 1 / -0 gives the negative maximum.
    // 0 / 0 takes this path too and gives a maximum, not a NaN.
    if (den == 0.0f) {
        state.pendingQ = signedMaximum(std::signbit(num) != std::signbit(den));
    } else {
        // The quotient waits in pendingQ until a commitQ record runs, so Q itself is unchanged
        // here.
        state.pendingQ = vuClampFloat(std::bit_cast<uint32_t>(num / den));
    }
    return &op + 1;
}

const Vu1FastOp* Vu1FastPath::sqrt(Vu1FastState& state, const Vu1FastOp& op) {
    const float value = normalisedLane(op.src2, op.index2);
    // The root is taken of the magnitude, so -4 gives 2 and no NaN arises from a negative input.
    state.pendingQ = vuClampFloat(std::bit_cast<uint32_t>(std::sqrt(std::fabs(value))));
    return &op + 1;
}

const Vu1FastOp* Vu1FastPath::rsqrt(Vu1FastState& state, const Vu1FastOp& op) {
    const float num = normalisedLane(op.src1, op.index1);
    const float den = normalisedLane(op.src2, op.index2);
    if (den == 0.0f) {
        // Only the numerator's sign matters, since the root below ignores the sign of the
        // denominator.
        state.pendingQ = signedMaximum(std::signbit(num));
    } else {
        const float root = std::sqrt(std::fabs(den));
        state.pendingQ = vuClampFloat(std::bit_cast<uint32_t>(num / root));
    }
    return &op + 1;
}

const Vu1FastOp* Vu1FastPath::xgkick(Vu1FastState& state, const Vu1FastOp& op) {
    VuCore& core = *state.core;
    core.startXgkick(vi(state, op.index1) & 0xFFFF);
    // The whole packet is sent within this one record: the budget is refilled before each step,
    // and the loop ends when the core clears kickActive. It relies on the memory pointers execute
    // put into the core before the chain started.
    while (core.kickActive) {
        core.kickBudget = 2;
        core.stepXgkick();
    }
    return &op + 1;
}
