// The control handlers of a fast-path chain: block cycles, branch
// conditions, jumps, links, the end of the program, the VI snapshot, LOI and
// the shared-register save of a pair.

#include "vu/vu1_fast_handlers.h"
#include "vu/vu_core.h"

namespace {

// Operands compare as signed 16-bit numbers, so a register word of 0x0000FFFF reads as -1. The
// snapshot replaces the live register when the operand's own flag bit is set: the tests pass 1 for
// index1 and 2 for index2.
int16_t viValue(const Vu1FastState& state, const Vu1FastOp& op, uint32_t index, uint32_t snapshotBit) {
    const uint32_t word = (op.flags & snapshotBit) ? state.viSnapshot : state.regs->vi[index & 15];
    return static_cast<int16_t>(word & 0xFFFF);
}

}  // namespace

const Vu1FastOp* Vu1FastPath::addBlockCycles(Vu1FastState& state, const Vu1FastOp& op) {
    state.cycles += static_cast<uint32_t>(op.imm);
    return &op + 1;
}

const Vu1FastOp* Vu1FastPath::testIbeq(Vu1FastState& state, const Vu1FastOp& op) {
    state.condition = viValue(state, op, op.index1, 1) == viValue(state, op, op.index2, 2);
    return &op + 1;
}

const Vu1FastOp* Vu1FastPath::testIbne(Vu1FastState& state, const Vu1FastOp& op) {
    state.condition = viValue(state, op, op.index1, 1) != viValue(state, op, op.index2, 2);
    return &op + 1;
}

const Vu1FastOp* Vu1FastPath::testIbltz(Vu1FastState& state, const Vu1FastOp& op) {
    state.condition = viValue(state, op, op.index1, 1) < 0;
    return &op + 1;
}

const Vu1FastOp* Vu1FastPath::testIbgtz(Vu1FastState& state, const Vu1FastOp& op) {
    state.condition = viValue(state, op, op.index1, 1) > 0;
    return &op + 1;
}

const Vu1FastOp* Vu1FastPath::testIblez(Vu1FastState& state, const Vu1FastOp& op) {
    state.condition = viValue(state, op, op.index1, 1) <= 0;
    return &op + 1;
}

const Vu1FastOp* Vu1FastPath::testIbgez(Vu1FastState& state, const Vu1FastOp& op) {
    state.condition = viValue(state, op, op.index1, 1) >= 0;
    return &op + 1;
}

const Vu1FastOp* Vu1FastPath::setJumpTarget(Vu1FastState& state, const Vu1FastOp& op) {
    // The register counts 8-byte pairs. The mask wraps the byte address inside 16 KB and keeps it
    // pair-aligned: 0x801 * 8 = 0x4008 becomes 0x0008.
    const uint32_t word = (op.flags & 1) ? state.viSnapshot : state.regs->vi[op.index1 & 15];
    state.jumpTarget = (word * 8u) & 0x3FF8u;
    return &op + 1;
}

const Vu1FastOp* Vu1FastPath::writeLink(Vu1FastState& state, const Vu1FastOp& op) {
    state.regs->vi[op.index2 & 15] = static_cast<uint32_t>(op.imm);
    return &op + 1;
}

const Vu1FastOp* Vu1FastPath::branch(Vu1FastState& state, const Vu1FastOp& op) {
    // The count rises before the test, so with a limit of N the Nth jump still runs and the next
    // one ends the chain. leftForInterpreter stays 0, so execute reports a completed program.
    if (++state.jumps > state.jumpLimit) return nullptr;
    return state.ops + op.imm;
}

const Vu1FastOp* Vu1FastPath::branchIf(Vu1FastState& state, const Vu1FastOp& op) {
    // A branch not taken falls through to the next record and doesn't count towards the jump
    // limit. The condition must come from a test record that ran earlier.
    if (state.condition != 1) return &op + 1;
    return branch(state, op);
}

const Vu1FastOp* Vu1FastPath::jumpIndirect(Vu1FastState& state, const Vu1FastOp&) {
    if (++state.jumps > state.jumpLimit) return nullptr;
    const int32_t index = state.blockIndex[(state.jumpTarget / 8) % 2048];
    if (index >= 0) return state.ops + index;
    // No translated block starts at the target, so pc and the flag are set together: execute then
    // returns false and the interpreter resumes at pc.
    state.regs->pc = state.jumpTarget;
    state.leftForInterpreter = 1;
    return nullptr;
}

const Vu1FastOp* Vu1FastPath::endProgram(Vu1FastState& state, const Vu1FastOp& op) {
    state.regs->pc = static_cast<uint32_t>(op.imm);
    return nullptr;
}

const Vu1FastOp* Vu1FastPath::snapshotVi(Vu1FastState& state, const Vu1FastOp& op) {
    // This has to run before the register is overwritten, because later tests and setJumpTarget
    // read the old value through their flag bits.
    state.viSnapshot = state.regs->vi[op.index1 & 15];
    return &op + 1;
}

const Vu1FastOp* Vu1FastPath::loadI(Vu1FastState& state, const Vu1FastOp& op) {
    state.regs->i = static_cast<uint32_t>(op.imm);
    return &op + 1;
}

const Vu1FastOp* Vu1FastPath::saveShared(Vu1FastState& state, const Vu1FastOp& op) {
    state.saved = *op.src1;
    return &op + 1;
}

const Vu1FastOp* Vu1FastPath::swapShared(Vu1FastState& state, const Vu1FastOp& op) {
    // One slot serves the whole exchange. If saveShared kept A and the register has become B, this
    // puts A back and holds B, which restoreShared can write later.
    const VuVector current = *op.dst;
    *op.dst = state.saved;
    state.saved = current;
    return &op + 1;
}

const Vu1FastOp* Vu1FastPath::restoreShared(Vu1FastState& state, const Vu1FastOp& op) {
    *op.dst = state.saved;
    return &op + 1;
}
