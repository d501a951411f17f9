// The R3000 interpreter, one instruction at a time: a table of small
// programs with the registers before and the state expected after, then the
// exceptions.

#include <gtest/gtest.h>

#include <cctype>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "iop/cpu_context.h"
#include "iop/memory.h"
#include "iop/r3000_interpreter.h"
#include "tests/iop/r3000_encoding.h"

namespace vektest {
namespace {

using kovu::iop::detail::IopCpuContext;
using kovu::iop::detail::IopMemory;
using kovu::iop::detail::R3000Interpreter;
using namespace mips;
namespace cop0 = kovu::iop::detail::iop_cop0;

// Code and data lie 0x1000 bytes apart, so a program can hold 1,024 words before it reaches the
// data.
constexpr uint32_t kCodeBase = 0x1000;
constexpr uint32_t kData = 0x2000;

// One interpreter with its own memory and registers, built anew by each test. The memory must be
// declared before the interpreter, since members are initialised in that order and the interpreter
// is constructed from it.
struct Machine {
    std::unique_ptr<IopMemory> memory = std::make_unique<IopMemory>();
    R3000Interpreter cpu{*memory};
    IopCpuContext ctx;

    // Also points pc at the program just written. After a second load, pc is at the later base, so
    // a test that loads a handler must set pc back.
    void load(const std::vector<uint32_t>& program, uint32_t base = kCodeBase) {
        for (size_t i = 0; i < program.size(); ++i) memory->write32(base + 4 * uint32_t(i), program[i]);
        ctx.pc = base;
    }
    // A branch and its delay slot count as two steps. Stepping does not stop at an exception;
    // further steps run whatever lies at the vector.
    void step(int count) {
        for (int i = 0; i < count; ++i) cpu.interpretR3000(ctx);
    }
};

// One row of the table: the state to set up, the program, and the parts of the state to compare.
// Parts left empty are not compared.
struct InstructionCase {
    const char* name;
    std::vector<std::pair<Reg, uint32_t>> before;
    // Pairs of address and word, as in memoryAfter.
    std::vector<std::pair<uint32_t, uint32_t>> memoryBefore;
    std::vector<uint32_t> program;
    // Counts executed instructions, not program words: the taken-branch row has five words but
    // runs three, as the branch jumps over two.
    int steps;
    // Compared straight from the register file, so a program that ends in a load needs one more
    // instruction for the value to land.
    std::vector<std::pair<Reg, uint32_t>> after;
    std::optional<uint32_t> pc = std::nullopt;
    // HI first, then LO. After a division HI holds the remainder and LO the quotient: -7 / 2 gives
    // 0xFFFFFFFF (-1) and 0xFFFFFFFD (-3). Division by zero leaves the dividend in HI.
    std::optional<std::pair<uint32_t, uint32_t>> hiLo = std::nullopt;
    // Words are little-endian: after SH of 0x3344 at offset 4 and SB of 0x44 at offset 7, the word
    // at offset 4 reads 0x44003344.
    std::vector<std::pair<uint32_t, uint32_t>> memoryAfter = {};
};

// In the taken-branch row, the branch at 0x1000 with offset 3 runs its slot at 0x1004, goes to
// 0x1010 and ends with pc 0x1014. For LWL and LWR, k is the address modulo 4: LWR at k = 1 puts
// the upper three bytes of 0x44332211 under the old top byte, giving 0xAA443322, and an LWL at the
// next word's k = 0 then replaces that top byte with 0x55. RFE copies bits 2 to 5 of SR down by
// two and leaves bits 4 and 5, so 0x3C becomes 0x3F.
const InstructionCase kInstructionCases[] = {
    {"a loaded value arrives one instruction late",
     {{a0, kData}, {t0, 0x11}}, {{kData, 0x12345678}},
     {lw(t0, 0, a0), addu(t1, t0, zero), addu(t2, t0, zero)}, 3,
     {{t1, 0x11}, {t2, 0x12345678}, {t0, 0x12345678}}},
    {"the instruction's own write wins over the load in flight",
     {{a0, kData}}, {{kData, 0x12345678}},
     {lw(t0, 0, a0), addiu(t0, zero, 5), nop()}, 3, {{t0, 5}}},
    {"a load into r0 is dropped", {{a0, kData}}, {{kData, 0x1234}}, {lw(zero, 0, a0), nop(), nop()}, 3, {{zero, 0}}},
    {"r0 stays 0", {}, {}, {addiu(zero, zero, 5), ori(t0, zero, 1)}, 2, {{zero, 0}, {t0, 1}}},
    {"a taken branch runs its delay slot, then the target",
     {}, {}, {beq(zero, zero, 3), addiu(t0, zero, 1), addiu(t1, zero, 1), nop(), addiu(t2, zero, 1)}, 3,
     {{t0, 1}, {t1, 0}, {t2, 1}}, kCodeBase + 20},
    {"a branch in a delay slot is ignored: the first target wins",
     {}, {}, {beq(zero, zero, 4), beq(zero, zero, 8)}, 2, {}, kCodeBase + 4 + 16},
    {"a branch not taken goes on at pc + 4", {{t0, 1}}, {}, {beq(t0, zero, 8), nop()}, 1, {}, kCodeBase + 4},
    {"BNE, BLEZ, BGTZ, BLTZ and BGEZ by sign",
     {{t0, 0xFFFFFFFF}}, {},
     {blez(t0, 1), nop(), bgtz(t0, 100), nop(), bltz(t0, 1), nop(), bgez(t0, 100), nop(), bne(t0, zero, 1), nop(),
      addiu(t1, zero, 9)},
     10, {{t1, 0}}, kCodeBase + 40},
    {"JAL links pc + 8 and keeps the top four bits of pc + 4",
     {}, {}, {jal(0x0ABCDE0), nop()}, 1, {{ra, kCodeBase + 8}}, kCodeBase + 4},
    {"J lands after its delay slot", {}, {}, {j(0x3000), addiu(t0, zero, 7)}, 2, {{t0, 7}}, 0x3000},
    {"JALR with rd 0 links into r31", {{t1, 0x4000}}, {}, {jalr(zero, t1), nop()}, 2,
     {{ra, kCodeBase + 8}}, 0x4000},
    {"JALR reads its target after writing the link",
     {{t1, 0x4000}}, {}, {jalr(t1, t1), nop()}, 2, {{t1, kCodeBase + 8}}, kCodeBase + 8},
    {"JR", {{t1, 0x5000}}, {}, {jr(t1), nop()}, 2, {}, 0x5000},
    {"BLTZAL links whether or not it branches", {{t0, 1}}, {}, {bltzal(t0, 10), nop()}, 1,
     {{ra, kCodeBase + 8}}, kCodeBase + 4},
    {"BGEZAL branches on zero", {}, {}, {bgezal(zero, 3), nop()}, 2, {{ra, kCodeBase + 8}}, kCodeBase + 16},
    {"LUI and ORI build a word", {}, {}, {lui(t0, 0x8001), ori(t0, t0, 0xF00F)}, 2, {{t0, 0x8001F00F}}},
    {"ANDI and XORI take the immediate zero-extended", {{t1, 0xFFFFFFFF}}, {},
     {andi(t0, t1, 0x8000), xori(t2, t1, 0x8000)}, 2, {{t0, 0x8000}, {t2, 0xFFFF7FFF}}},
    {"SLTI compares signed, SLTIU unsigned after sign extension",
     {{t1, 5}, {t3, 0xFFFFFFFE}}, {},
     {slti(t0, t3, 0), sltiu(t2, t1, -1), sltiu(a1, t3, -1)}, 3, {{t0, 1}, {t2, 1}, {a1, 1}}},
    {"SLT and SLTU", {{t1, 0xFFFFFFFF}, {t2, 1}}, {}, {slt(t0, t1, t2), sltu(t3, t1, t2)}, 2, {{t0, 1}, {t3, 0}}},
    {"SRA keeps the sign, SRAV shifts by rs & 31",
     {{t1, 0x80000010}, {t2, 33}}, {}, {sra(t0, t1, 4), srav(t3, t1, t2), sll(a1, t1, 31)}, 3,
     {{t0, 0xF8000001}, {t3, 0xC0000008}, {a1, 0}}},
    {"NOR", {{t1, 0x0F0F0000}, {t2, 0x000000F0}}, {}, {nor(t0, t1, t2)}, 1, {{t0, 0xF0F0FF0F}}},
    {"ADDIU and ADDU wrap without an exception", {{t1, 0x7FFFFFFF}}, {},
     {addiu(t0, t1, 1), addu(t2, t1, t1)}, 2, {{t0, 0x80000000}, {t2, 0xFFFFFFFE}}},
    {"ADDI of a negative immediate", {{t1, 10}}, {}, {addi(t0, t1, -11)}, 1, {{t0, 0xFFFFFFFF}}},
    {"SUB without overflow", {{t1, 0x80000000}, {t2, 0xFFFFFFFF}}, {}, {sub(t0, t1, t2)}, 1, {{t0, 0x80000001}}},
    {"MULT is signed", {{t1, 0xFFFFFFFE}, {t2, 3}}, {}, {mult(t1, t2), mfhi(t0), mflo(t3)}, 3,
     {{t0, 0xFFFFFFFF}, {t3, 0xFFFFFFFA}}},
    {"MULTU is unsigned", {{t1, 0xFFFFFFFF}, {t2, 0xFFFFFFFF}}, {}, {multu(t1, t2)}, 1, {}, std::nullopt,
     std::make_pair(0xFFFFFFFEu, 1u)},
    {"DIV of 5 by 0", {{t1, 5}}, {}, {div(t1, zero)}, 1, {}, std::nullopt, std::make_pair(5u, 0xFFFFFFFFu)},
    {"DIV of -5 by 0", {{t1, 0xFFFFFFFB}}, {}, {div(t1, zero)}, 1, {}, std::nullopt,
     std::make_pair(0xFFFFFFFBu, 1u)},
    {"DIV of 0x80000000 by -1", {{t1, 0x80000000}, {t2, 0xFFFFFFFF}}, {}, {div(t1, t2)}, 1, {}, std::nullopt,
     std::make_pair(0u, 0x80000000u)},
    {"DIV truncates toward zero", {{t1, 0xFFFFFFF9}, {t2, 2}}, {}, {div(t1, t2)}, 1, {}, std::nullopt,
     std::make_pair(0xFFFFFFFFu, 0xFFFFFFFDu)},
    {"DIVU by 0", {{t1, 7}}, {}, {divu(t1, zero)}, 1, {}, std::nullopt, std::make_pair(7u, 0xFFFFFFFFu)},
    {"DIVU is unsigned", {{t1, 0xFFFFFFFF}, {t2, 2}}, {}, {divu(t1, t2)}, 1, {}, std::nullopt,
     std::make_pair(1u, 0x7FFFFFFFu)},
    {"LB sign-extends, LBU does not", {{a0, kData}}, {{kData, 0x000080FF}},
     {lb(t0, 0, a0), lbu(t1, 1, a0), nop()}, 3, {{t0, 0xFFFFFFFF}, {t1, 0x80}}},
    {"LH sign-extends, LHU does not", {{a0, kData}}, {{kData, 0x8001FFFE}},
     {lh(t0, 2, a0), lhu(t1, 0, a0), nop()}, 3, {{t0, 0xFFFF8001}, {t1, 0xFFFE}}},
    {"LWL at k = 1", {{a0, kData}, {t0, 0xAABBCCDD}}, {{kData, 0x44332211}}, {lwl(t0, 1, a0), nop()}, 2,
     {{t0, 0x2211CCDD}}},
    {"LWL at k = 3 takes the whole word", {{a0, kData}, {t0, 0xAABBCCDD}}, {{kData, 0x44332211}},
     {lwl(t0, 3, a0), nop()}, 2, {{t0, 0x44332211}}},
    {"LWR at k = 1", {{a0, kData}, {t0, 0xAABBCCDD}}, {{kData, 0x44332211}}, {lwr(t0, 1, a0), nop()}, 2,
     {{t0, 0xAA443322}}},
    {"LWR then LWL load an unaligned word through the value in flight",
     {{a0, kData}, {t0, 0xAABBCCDD}}, {{kData, 0x44332211}, {kData + 4, 0x88776655}},
     {lwr(t0, 1, a0), lwl(t0, 4, a0), nop()}, 3, {{t0, 0x55443322}}},
    {"LWL then LWR, the other order of the pair",
     {{a0, kData}}, {{kData, 0x44332211}, {kData + 4, 0x88776655}},
     {lwl(t0, 6, a0), lwr(t0, 3, a0), nop()}, 3, {{t0, 0x77665544}}},
    {"SB, SH and SW", {{a0, kData}, {t1, 0x11223344}}, {},
     {sw(t1, 0, a0), sh(t1, 4, a0), sb(t1, 7, a0)}, 3, {}, std::nullopt, std::nullopt,
     {{kData, 0x11223344}, {kData + 4, 0x44003344}}},
    {"SWL by k", {{a0, kData}, {t1, 0x11223344}},
     {{kData, 0xAAAAAAAA}, {kData + 4, 0xAAAAAAAA}, {kData + 8, 0xAAAAAAAA}, {kData + 12, 0xAAAAAAAA}},
     {swl(t1, 0, a0), swl(t1, 5, a0), swl(t1, 10, a0), swl(t1, 15, a0)}, 4, {}, std::nullopt, std::nullopt,
     {{kData, 0xAAAAAA11}, {kData + 4, 0xAAAA1122}, {kData + 8, 0xAA112233}, {kData + 12, 0x11223344}}},
    {"SWR by k", {{a0, kData}, {t1, 0x11223344}},
     {{kData, 0xAAAAAAAA}, {kData + 4, 0xAAAAAAAA}, {kData + 8, 0xAAAAAAAA}, {kData + 12, 0xAAAAAAAA}},
     {swr(t1, 0, a0), swr(t1, 5, a0), swr(t1, 10, a0), swr(t1, 15, a0)}, 4, {}, std::nullopt, std::nullopt,
     {{kData, 0x11223344}, {kData + 4, 0x223344AA}, {kData + 8, 0x3344AAAA}, {kData + 12, 0x44AAAAAA}}},
    {"SWR and SWL store an unaligned word", {{a0, kData}, {t1, 0x11223344}}, {},
     {swr(t1, 1, a0), swl(t1, 4, a0)}, 2, {}, std::nullopt, std::nullopt, {{kData, 0x22334400}, {kData + 4, 0x11}}},
    {"MFC0 is a delayed load; MTC0 acts at once",
     {{t1, 0x1234}, {t0, 7}}, {},
     {mtc0(t1, cop0::kEpc), mfc0(t0, cop0::kEpc), addu(t2, t0, zero), addu(t3, t0, zero)}, 4,
     {{t2, 7}, {t3, 0x1234}}},
    {"RFE pops the interrupt-enable and mode pairs",
     {{t1, 0x0000003C}}, {}, {mtc0(t1, cop0::kSr), rfe(), mfc0(t0, cop0::kSr), nop()}, 4, {{t0, 0x3F}}},
};

// GoogleTest finds this overload by the argument's namespace and prints the row's name in a
// failure instead of its raw bytes.
void PrintTo(const InstructionCase& c, std::ostream* os) { *os << c.name; }

class InstructionTable : public ::testing::TestWithParam<InstructionCase> {};

// Seeds registers and memory, loads and steps the program, then compares what the row lists.
TEST_P(InstructionTable, GivesTheExpectedState) {
    const InstructionCase& c = GetParam();
    Machine m;
    // Registers a row does not name keep the fresh context's value; the taken-branch row relies on
    // t1 starting at 0.
    for (const auto& [reg, value] : c.before) m.ctx.gpr[reg] = value;
    for (const auto& [address, value] : c.memoryBefore) m.memory->write32(address, value);
    m.load(c.program);
    m.step(c.steps);
    // Rows here must run without a trap. An unexpected exception would also move pc, so this check
    // tells the two kinds of failure apart.
    EXPECT_FALSE(m.ctx.exceptionRaised);
    for (const auto& [reg, value] : c.after) EXPECT_EQ(m.ctx.gpr[reg], value) << "register " << reg;
    // An absent pc means the row does not care where execution ended.
    if (c.pc) {
        EXPECT_EQ(m.ctx.pc, *c.pc);
    }
    if (c.hiLo) {
        EXPECT_EQ(m.ctx.hi, c.hiLo->first) << "HI";
        EXPECT_EQ(m.ctx.lo, c.hiLo->second) << "LO";
    }
    for (const auto& [address, value] : c.memoryAfter) {
        EXPECT_EQ(m.memory->read32(address), value) << "word at 0x" << std::hex << address;
    }
}

// GoogleTest needs unique parameter names without spaces or punctuation. The index keeps them
// unique even when two names agree after stripping and the cut at 40 characters; the first row
// becomes 0_aloadedvaluearrivesoneinstructionlate.
std::string caseName(const ::testing::TestParamInfo<InstructionCase>& info) {
    std::string name;
    for (const char* p = info.param.name; *p; ++p) {
        // The cast matters because isalnum is undefined for a negative char.
        if (std::isalnum(static_cast<unsigned char>(*p))) name.push_back(*p);
    }
    return std::to_string(info.index) + "_" + name.substr(0, 40);
}

INSTANTIATE_TEST_SUITE_P(R3000, InstructionTable, ::testing::ValuesIn(kInstructionCases), caseName);

// The same RAM words are fetched through 0x80001000 and 0xA0001000, although they were written at
// 0x1000.
TEST(R3000Interpreter, RunsCodeFromAnyKsegMirror) {
    Machine m;
    m.load({addiu(t0, zero, 3), addiu(t0, t0, 4)}, kCodeBase);
    // Replaces the plain address that load left in pc.
    m.ctx.pc = 0x80000000 | kCodeBase;
    m.step(2);
    EXPECT_EQ(m.ctx.gpr[t0], 7u);
    // The segment bits stay in pc as it advances, giving 0x80001008.
    EXPECT_EQ(m.ctx.pc, 0x80000000u | (kCodeBase + 8));
    m.ctx.pc = 0xA0000000 | kCodeBase;
    m.step(1);
    // Back from 7 to 3: the first instruction ran again, this time through the other mirror.
    EXPECT_EQ(m.ctx.gpr[t0], 3u);
}

TEST(R3000Interpreter, LoadsAndStoresOutsideRamGoThroughTheRegisterPath) {
    Machine m;
    m.ctx.gpr[a0] = 0x1F800000;  // scratchpad
    m.ctx.gpr[t1] = 0xCAFEBABE;
    // The halfword at offset 2 is the upper half of the stored word, 0xCAFE, whose top bit is set,
    // so LH extends it to 0xFFFFCAFE. The closing nop gives that load time to land.
    m.load({sw(t1, 0, a0), lw(t0, 0, a0), lh(t2, 2, a0), nop()});
    m.step(4);
    EXPECT_EQ(m.ctx.gpr[t0], 0xCAFEBABEu);
    EXPECT_EQ(m.ctx.gpr[t2], 0xFFFFCAFEu);
}

// ---- exceptions ---------------------------------------------------------------

struct ExceptionCase {
    const char* name;
    // A value for t0 would have no effect, because the test overwrites t0 after these are applied.
    std::vector<std::pair<Reg, uint32_t>> before;
    std::vector<uint32_t> program;
    // The last step must be the faulting one; one more would already execute at the vector and
    // spoil the comparison of pc.
    int steps;
    // The exception code expected in bits 2 to 6 of Cause.
    uint32_t code;
    // The address to resume at: the faulting instruction itself or, when that sits in a delay
    // slot, the branch before it.
    uint32_t epc;
    bool inDelaySlot;
    // Set for address errors only; without a value the register must keep what the test put there.
    std::optional<uint32_t> badVAddr;
};

// With ADD in a delay slot, the branch is at 0x1000 and the overflow happens at 0x1004, yet EPC is
// 0x1000 and the delay-slot flag is set. For the unaligned LW a nop comes first, so EPC is 0x1004
// and the bad address is 0x2000 + 2. Bad addresses are kept as the program formed them, segment
// bits included, as in 0x80002003.
const ExceptionCase kExceptionCases[] = {
    {"ADD overflow", {{t1, 0x7FFFFFFF}, {t2, 1}}, {add(t0, t1, t2)}, 1, 12, kCodeBase, false, std::nullopt},
    {"ADD overflow in a delay slot", {{t1, 0x7FFFFFFF}, {t2, 1}}, {beq(zero, zero, 5), add(t0, t1, t2)}, 2, 12,
     kCodeBase, true, std::nullopt},
    {"ADDI overflow", {{t1, 0x80000000}}, {addi(t0, t1, -1)}, 1, 12, kCodeBase, false, std::nullopt},
    {"SUB overflow", {{t1, 0x80000000}, {t2, 1}}, {sub(t0, t1, t2)}, 1, 12, kCodeBase, false, std::nullopt},
    {"LH at an odd address", {{a0, 0x2001}}, {lh(t0, 0, a0)}, 1, 4, kCodeBase, false, 0x2001},
    {"LW at an unaligned address", {{a0, 0x2000}}, {nop(), lw(t0, 2, a0)}, 2, 4, kCodeBase + 4, false, 0x2002},
    {"LHU at an odd address", {{a0, 0x80002003}}, {lhu(t0, 0, a0)}, 1, 4, kCodeBase, false, 0x80002003},
    {"SH at an odd address", {{a0, 0x2001}}, {sh(t0, 0, a0)}, 1, 5, kCodeBase, false, 0x2001},
    {"SW at an unaligned address in a delay slot", {{a0, 0x2000}}, {j(0x3000), sw(t0, 1, a0)}, 2, 5, kCodeBase,
     true, 0x2001},
    {"SYSCALL", {}, {syscall()}, 1, 8, kCodeBase, false, std::nullopt},
    {"BREAK", {}, {brk()}, 1, 9, kCodeBase, false, std::nullopt},
    {"a COP2 instruction", {}, {0x4A000000u}, 1, 10, kCodeBase, false, std::nullopt},
    {"an LWC2", {}, {0xC8000000u}, 1, 10, kCodeBase, false, std::nullopt},
    {"an unknown SPECIAL function", {}, {rType(0, 0, 0, 0, 1)}, 1, 10, kCodeBase, false, std::nullopt},
    {"an unknown REGIMM test", {}, {iType(1, 0, 2, 0)}, 1, 10, kCodeBase, false, std::nullopt},
    {"an unknown COP0 operation", {}, {(16u << 26) | (16u << 21) | 1u}, 1, 10, kCodeBase, false, std::nullopt},
};

void PrintTo(const ExceptionCase& c, std::ostream* os) { *os << c.name; }

class ExceptionTable : public ::testing::TestWithParam<ExceptionCase> {};

// Fills the registers that an exception may touch with known values first, so that both the
// changes and the things left alone can be checked.
TEST_P(ExceptionTable, EntersTheVectorWithEpcCauseAndBadVAddr) {
    const ExceptionCase& c = GetParam();
    Machine m;
    for (const auto& [reg, value] : c.before) m.ctx.gpr[reg] = value;
    // A marker in the target register of the arithmetic and load rows, which shows whether a
    // faulting instruction still wrote its result.
    m.ctx.gpr[t0] = 0x5A5A;
    m.ctx.cop0[cop0::kSr] = 0x1;            // interrupts on, kernel mode
    m.ctx.cop0[cop0::kBadVAddr] = 0xDEAD;
    m.ctx.cop0[cop0::kCause] = 0x400;       // IP2 survives
    m.load(c.program);
    m.step(c.steps);
    EXPECT_TRUE(m.ctx.exceptionRaised);
    // The general vector used while the bootstrap bit of SR is clear, as it is here.
    EXPECT_EQ(m.ctx.pc, 0x80000080u);
    EXPECT_EQ(m.ctx.cop0[cop0::kEpc], c.epc);
    EXPECT_EQ((m.ctx.cop0[cop0::kCause] >> 2) & 31, c.code);
    // Bit 31 of Cause tells a handler that EPC names the branch and not the faulting instruction.
    EXPECT_EQ((m.ctx.cop0[cop0::kCause] >> 31) != 0, c.inDelaySlot);
    EXPECT_EQ(m.ctx.cop0[cop0::kCause] & 0x400, 0x400u);
    EXPECT_EQ(m.ctx.cop0[cop0::kBadVAddr], c.badVAddr.value_or(0xDEAD));
    // The low six bits of SR are three pairs of mode and enable bits; entry shifts them left by
    // two, so 0x1 becomes 0x4 and the current pair is 0.
    EXPECT_EQ(m.ctx.cop0[cop0::kSr], 0x4u) << "the enable pair is pushed, interrupts off";
    // Left set, the flag would make the handler's first instruction look like a delay slot.
    EXPECT_FALSE(m.ctx.inDelaySlot);
    EXPECT_EQ(m.ctx.gpr[t0], 0x5A5Au) << "the faulting instruction writes nothing";
}

// Like caseName but without the cut, as these names are short.
std::string exceptionName(const ::testing::TestParamInfo<ExceptionCase>& info) {
    std::string name;
    for (const char* p = info.param.name; *p; ++p) {
        if (std::isalnum(static_cast<unsigned char>(*p))) name.push_back(*p);
    }
    return std::to_string(info.index) + "_" + name;
}

INSTANTIATE_TEST_SUITE_P(R3000, ExceptionTable, ::testing::ValuesIn(kExceptionCases), exceptionName);

// Follows a full round trip: a load is in flight when SYSCALL traps, the handler skips the
// SYSCALL, and RFE restores the interrupt state.
TEST(R3000Interpreter, AnExceptionDropsTheLoadInFlightAndRfeReturns) {
    Machine m;
    m.memory->write32(kData, 0x1111);
    m.ctx.gpr[a0] = kData;
    m.ctx.gpr[t0] = 0x22;
    m.ctx.cop0[cop0::kSr] = 0x1;
    // SYSCALL sits right after the load, in the one instruction where the loaded value has not
    // landed yet.
    m.load({lw(t0, 0, a0), syscall()});
    // The handler at the vector: return to EPC + 4 with RFE in the delay slot.
    m.load({mfc0(k0, cop0::kEpc), nop(), addiu(k0, k0, 4), jr(k0), rfe()}, 0x80);
    // Loading the handler moved pc to 0x80, so it goes back to the program.
    m.ctx.pc = kCodeBase;
    // The load, then the SYSCALL, which leaves pc at the vector 0x80000080, a mirror of the
    // handler's 0x80.
    m.step(2);
    EXPECT_EQ(m.ctx.gpr[t0], 0x22u) << "the load in flight never lands";
    EXPECT_EQ(m.ctx.cop0[cop0::kSr], 0x4u);
    // The five handler instructions. The nop after MFC0 is needed because k0 receives EPC one
    // instruction late; EPC is 0x1004, so adding 4 returns to 0x1008.
    m.step(5);
    EXPECT_EQ(m.ctx.pc, kCodeBase + 8);
    EXPECT_EQ(m.ctx.cop0[cop0::kSr], 0x1u) << "RFE pops the pushed pair";
}

// Bit 22 of SR moves the vector into ROM. A single step is enough, since pc is checked before
// anything is fetched from there.
TEST(R3000Interpreter, TheBootstrapVectorBitSelectsTheRomVector) {
    Machine m;
    m.ctx.cop0[cop0::kSr] = 1u << 22;
    m.load({brk()});
    m.step(1);
    EXPECT_EQ(m.ctx.pc, 0xBFC00180u);
    // The push touches the low six bits alone, so the vector bit stays set.
    EXPECT_EQ(m.ctx.cop0[cop0::kSr], 1u << 22);
}

// Calls the static entry on a bare context, with no memory or interpreter: code 0, resume address
// 0x1234, not in a delay slot.
TEST(R3000Interpreter, RaiseExceptionIsTheEntryTheRunLoopUsesForInterrupts) {
    IopCpuContext ctx;
    // Binary 000101 shifted left by two is 010100, the 0x14 expected below; this shows both older
    // pairs moving up.
    ctx.cop0[cop0::kSr] = 0x5;
    ctx.cop0[cop0::kCause] = 0x7C;  // an old code is replaced
    // Contradicts the false passed below on purpose: EPC stays 0x1234 and bit 31 of Cause stays
    // clear, so the argument decides and not this flag.
    ctx.inDelaySlot = true;
    ctx.loadPending = true;
    R3000Interpreter::raiseException(ctx, 0, 0x1234, false);
    EXPECT_EQ(ctx.cop0[cop0::kEpc], 0x1234u);
    EXPECT_EQ(ctx.cop0[cop0::kCause], 0u);
    EXPECT_EQ(ctx.cop0[cop0::kSr], 0x14u);
    EXPECT_FALSE(ctx.inDelaySlot);
    // The same rule as for SYSCALL above: a load still in flight is dropped on entry.
    EXPECT_FALSE(ctx.loadPending);
    EXPECT_TRUE(ctx.exceptionRaised);
}

}  // namespace
}  // namespace vektest
