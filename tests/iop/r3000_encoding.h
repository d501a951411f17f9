/*
 * Builds R3000 instruction words at compile time, so that a test can list a program as
 * assembly-like calls and write the words to memory. Two packers do the bit work: one for the
 * register form (opcode 0, selected by the function field) and one for the immediate form. The
 * named instructions mostly pass their operands to one of them in field order, while jumps and
 * coprocessor 0 words are packed by hand. Everything is a pure function with no shared state, and
 * register operands have their own type, so a plain number cannot be passed for one by mistake.
 */
#pragma once
// Instruction words for the R3000 tests, so a case reads as assembly.

#include <cstdint>

namespace vektest::mips {

// The values are the numbers that go into the five-bit register fields. The enum is unscoped so
// that a name converts to uint32_t for the packers and can index a register array directly.
enum Reg : uint32_t {
    zero = 0, at = 1, v0 = 2, v1 = 3, a0 = 4, a1 = 5, a2 = 6, a3 = 7,
    t0 = 8, t1 = 9, t2 = 10, t3 = 11, t4 = 12, t5 = 13, t6 = 14, t7 = 15, s0 = 16, s1 = 17, k0 = 26, k1 = 27, gp = 28, sp = 29, ra = 31,
};

// Fields are not masked: a register or shift count above 31 would spill into the field to its
// left. For example addu(t1, t0, zero) gives rs 8, rd 9 and function 33, which is 0x01004821.
constexpr uint32_t rType(uint32_t rs, uint32_t rt, uint32_t rd, uint32_t sa, uint32_t funct) {
    return (rs << 21) | (rt << 16) | (rd << 11) | (sa << 6) | funct;
}
// The mask keeps a negative immediate inside its 16 bits. Without it the sign bits of -1 would
// overwrite the opcode and both registers.
constexpr uint32_t iType(uint32_t op, uint32_t rs, uint32_t rt, int32_t imm) {
    return (op << 26) | (rs << 21) | (rt << 16) | (uint32_t(imm) & 0xFFFF);
}

// The all-zero word is also sll(zero, zero, 0), a shift whose result goes to r0.
constexpr uint32_t nop() { return 0; }
constexpr uint32_t sll(Reg d, Reg t, uint32_t sa) { return rType(0, t, d, sa, 0); }
constexpr uint32_t sra(Reg d, Reg t, uint32_t sa) { return rType(0, t, d, sa, 3); }
// The shift count comes from a register, so it sits in rs and sa stays 0; the operand order is
// that of assembly, not of the fields.
constexpr uint32_t srav(Reg d, Reg t, Reg s) { return rType(s, t, d, 0, 7); }
constexpr uint32_t jr(Reg s) { return rType(s, 0, 0, 0, 8); }
constexpr uint32_t jalr(Reg d, Reg s) { return rType(s, 0, d, 0, 9); }
constexpr uint32_t syscall() { return 12; }
constexpr uint32_t brk() { return 13; }
constexpr uint32_t mfhi(Reg d) { return rType(0, 0, d, 0, 16); }
constexpr uint32_t mflo(Reg d) { return rType(0, 0, d, 0, 18); }
constexpr uint32_t mult(Reg s, Reg t) { return rType(s, t, 0, 0, 24); }
constexpr uint32_t multu(Reg s, Reg t) { return rType(s, t, 0, 0, 25); }
constexpr uint32_t div(Reg s, Reg t) { return rType(s, t, 0, 0, 26); }
constexpr uint32_t divu(Reg s, Reg t) { return rType(s, t, 0, 0, 27); }
constexpr uint32_t add(Reg d, Reg s, Reg t) { return rType(s, t, d, 0, 32); }
constexpr uint32_t addu(Reg d, Reg s, Reg t) { return rType(s, t, d, 0, 33); }
constexpr uint32_t sub(Reg d, Reg s, Reg t) { return rType(s, t, d, 0, 34); }
constexpr uint32_t nor(Reg d, Reg s, Reg t) { return rType(s, t, d, 0, 39); }
constexpr uint32_t slt(Reg d, Reg s, Reg t) { return rType(s, t, d, 0, 42); }
constexpr uint32_t sltu(Reg d, Reg s, Reg t) { return rType(s, t, d, 0, 43); }

// Opcode 1 is shared by four branches, and the rt field holds the selector (0, 1, 16 or 17)
// instead of a register. Offsets of all branches here count words from the delay slot: at 0x1000
// an offset of 3 leads to 0x1004 + 12 = 0x1010.
constexpr uint32_t bltz(Reg s, int32_t off) { return iType(1, s, 0, off); }
constexpr uint32_t bgez(Reg s, int32_t off) { return iType(1, s, 1, off); }
constexpr uint32_t bltzal(Reg s, int32_t off) { return iType(1, s, 16, off); }
constexpr uint32_t bgezal(Reg s, int32_t off) { return iType(1, s, 17, off); }
// Takes a byte address and keeps bits 2 to 27, so 0x3000 becomes 0x08000C00. The top four bits are
// lost here and come from the program counter when the jump runs.
constexpr uint32_t j(uint32_t target) { return (2u << 26) | ((target >> 2) & 0x03FFFFFF); }
constexpr uint32_t jal(uint32_t target) { return (3u << 26) | ((target >> 2) & 0x03FFFFFF); }
constexpr uint32_t beq(Reg s, Reg t, int32_t off) { return iType(4, s, t, off); }
constexpr uint32_t bne(Reg s, Reg t, int32_t off) { return iType(5, s, t, off); }
constexpr uint32_t blez(Reg s, int32_t off) { return iType(6, s, 0, off); }
constexpr uint32_t bgtz(Reg s, int32_t off) { return iType(7, s, 0, off); }
constexpr uint32_t addi(Reg t, Reg s, int32_t imm) { return iType(8, s, t, imm); }
constexpr uint32_t addiu(Reg t, Reg s, int32_t imm) { return iType(9, s, t, imm); }
constexpr uint32_t slti(Reg t, Reg s, int32_t imm) { return iType(10, s, t, imm); }
constexpr uint32_t sltiu(Reg t, Reg s, int32_t imm) { return iType(11, s, t, imm); }
// The logical immediates are unsigned so that 0x8000 can be written as it is; the cast does not
// change the low 16 bits.
constexpr uint32_t andi(Reg t, Reg s, uint32_t imm) { return iType(12, s, t, int32_t(imm)); }
constexpr uint32_t ori(Reg t, Reg s, uint32_t imm) { return iType(13, s, t, int32_t(imm)); }
constexpr uint32_t xori(Reg t, Reg s, uint32_t imm) { return iType(14, s, t, int32_t(imm)); }
constexpr uint32_t lui(Reg t, uint32_t imm) { return iType(15, 0, t, int32_t(imm)); }
// The rs field picks the direction, 0 for a read and 4 for a write, and the coprocessor register
// number goes in rd.
constexpr uint32_t mfc0(Reg t, uint32_t cop0) { return (16u << 26) | (0u << 21) | (uint32_t(t) << 16) | (cop0 << 11); }
constexpr uint32_t mtc0(Reg t, uint32_t cop0) { return (16u << 26) | (4u << 21) | (uint32_t(t) << 16) | (cop0 << 11); }
constexpr uint32_t rfe() { return (16u << 26) | (16u << 21) | 16u; }
// Loads and stores take their operands in assembly order, target, offset, base; the base ends up
// in rs.
constexpr uint32_t lb(Reg t, int32_t off, Reg s) { return iType(32, s, t, off); }
constexpr uint32_t lh(Reg t, int32_t off, Reg s) { return iType(33, s, t, off); }
constexpr uint32_t lwl(Reg t, int32_t off, Reg s) { return iType(34, s, t, off); }
constexpr uint32_t lw(Reg t, int32_t off, Reg s) { return iType(35, s, t, off); }
constexpr uint32_t lbu(Reg t, int32_t off, Reg s) { return iType(36, s, t, off); }
constexpr uint32_t lhu(Reg t, int32_t off, Reg s) { return iType(37, s, t, off); }
constexpr uint32_t lwr(Reg t, int32_t off, Reg s) { return iType(38, s, t, off); }
constexpr uint32_t sb(Reg t, int32_t off, Reg s) { return iType(40, s, t, off); }
constexpr uint32_t sh(Reg t, int32_t off, Reg s) { return iType(41, s, t, off); }
constexpr uint32_t swl(Reg t, int32_t off, Reg s) { return iType(42, s, t, off); }
constexpr uint32_t sw(Reg t, int32_t off, Reg s) { return iType(43, s, t, off); }
constexpr uint32_t swr(Reg t, int32_t off, Reg s) { return iType(46, s, t, off); }

}  // namespace vektest::mips
