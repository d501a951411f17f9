// The fast path against the exact interpreter on a corpus of hand-assembled
// programs: equal registers, Q, I, clip flag, pc, data memory and packets;
// and the programs it leaves to the interpreter, with their report line.

#include <cstring>
#include <string>

#include "tests/vu/vu_program_fixture.h"
#include "vu/vu1_fast_handlers.h"
#include "vu/vu1_program_cache.h"

namespace vektest {
namespace {

using namespace vuasm;

class Vu1FastPathTest : public VuProgramTest {
protected:
    struct Outcome {
        VuCore* core = nullptr;
        std::unique_ptr<VuCore> owned;
        std::vector<uint8_t> data;
        std::vector<std::vector<uint8_t>> packets;
        bool fast = false;
    };

    // Runs the loaded program from entry on the fast path and, from the same
    // start, on the interpreter; returns both outcomes.
    std::pair<Outcome, Outcome> runBoth(uint32_t entry, const std::function<void(VuCore&)>& setUp = {}) {
        const std::vector<uint8_t> initial(data(), data() + kSize);
        initialData = initial;
        Outcome fast, exact;
        // One fast-path core for the whole test, as the machine has one VU1: the cache serves it.
        fastCore->init(1);
        fast.core = fastCore.get();
        exact.owned = makeVuCore(1);
        exact.core = exact.owned.get();
        if (setUp) {
            setUp(*fast.core);
            setUp(*exact.core);
        }
        packets.clear();
        fast.core->resetPipelines();
        fast.core->pc = entry;
        testing::internal::CaptureStdout();
        fast.fast = Vu1FastPath::execute(*fast.core, memory->getVU1Code(), kSize, data(), kSize, memory);
        report = testing::internal::GetCapturedStdout();
        fast.data.assign(data(), data() + kSize);
        fast.packets = packets;

        std::memcpy(data(), initial.data(), kSize);
        packets.clear();
        exact.core->verifying = 1;  // straight to the interpreter
        exact.core->startProgram(memory->getVU1Code(), kSize, data(), kSize, gs, *memory, entry, 0, 0, 65536);
        exact.core->verifying = 0;
        exact.data.assign(data(), data() + kSize);
        exact.packets = packets;
        return {std::move(fast), std::move(exact)};
    }

    void expectEqual(const Outcome& fast, const Outcome& exact) {
        for (int reg = 0; reg < 32; ++reg) {
            for (int lane = 0; lane < 4; ++lane) {
                EXPECT_EQ(fast.core->vf[reg].u[lane], exact.core->vf[reg].u[lane]) << "VF" << reg << " lane " << lane;
            }
        }
        for (int reg = 0; reg < 16; ++reg) {
            EXPECT_EQ(fast.core->vi[reg] & 0xFFFF, exact.core->vi[reg] & 0xFFFF) << "VI" << reg;
        }
        for (int lane = 0; lane < 4; ++lane) EXPECT_EQ(fast.core->acc.u[lane], exact.core->acc.u[lane]);
        EXPECT_EQ(fast.core->q, exact.core->q);
        EXPECT_EQ(fast.core->i, exact.core->i);
        EXPECT_EQ(fast.core->clipFlag, exact.core->clipFlag);
        EXPECT_EQ(fast.core->pc, exact.core->pc);
        EXPECT_TRUE(fast.data == exact.data);
        EXPECT_EQ(fast.packets, exact.packets);
    }

    void SetUp() override {
        VuProgramTest::SetUp();
        guestMicro = true;
        Vu1ProgramCache::destroy();  // every test starts with an empty cache
    }

    // The same program from the same start under the exact check: no difference line.
    void expectNoDifferenceUnderTheExactCheck(uint32_t entry) {
        std::memcpy(data(), initialData.data(), kSize);
        vu = makeVuCore(1);  // another core: the cache starts again for it
        testing::internal::CaptureStdout();
        VuCore::toggleExactCheck();
        start(entry);
        VuCore::toggleExactCheck();
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(out.find("DIFFERENZA"), std::string::npos) << out;
        EXPECT_NE(out.find("exact check off"), std::string::npos);
    }

    std::string report;
    std::vector<uint8_t> initialData;
    std::unique_ptr<VuCore> fastCore = makeVuCore(1);
};

TEST_F(Vu1FastPathTest, ATransformLoopWithXgkickMatchesTheInterpreter) {
    const float m[4][4] = {{0.5f, 1.25f, -2.0f, 0.0f}, {3.0f, -0.75f, 0.125f, 0.0f}, {1.5f, 2.5f, 0.3f, 1.0f},
                           {-4.0f, 7.0f, 11.0f, 1.0f}};
    for (int r = 0; r < 4; ++r) putVector(r, vec(m[r][0], m[r][1], m[r][2], m[r][3]));
    for (int k = 0; k < 8; ++k) putVector(8 + k, vec(float(k), 2.5f - float(k), 0.125f * float(k), 1));
    const uint64_t tag = 8 | (1ull << 15) | (2ull << 58);  // IMAGE, 8 quadwords, EOP
    std::memcpy(data() + 15 * 16, &tag, 8);
    load({{nop(), lq(XYZW, 1, 0, 0)},
          {nop(), lq(XYZW, 2, 0, 1)},
          {nop(), lq(XYZW, 3, 0, 2)},
          {nop(), lq(XYZW, 4, 0, 3)},
          {nop(), iaddiu(1, 0, 8)},
          {nop(), iaddiu(2, 0, 16)},
          {nop(), iaddiu(3, 0, 8)},
          {nop(), lqi(XYZW, 5, 1)},  // loop
          {mulabc(XYZW, 1, 5, kBcX), lowerNop},
          {maddabc(XYZW, 2, 5, kBcY), lowerNop},
          {maddabc(XYZW, 3, 5, kBcZ), lowerNop},
          {maddbc(XYZW, 6, 4, 5, kBcW), isubiu(3, 3, 1)},
          {clip(6, 6), sqi(XYZW, 6, 2)},
          {nop(), ibgtz(3, -7)},
          {nop(), lowerNop},
          {nop(), iaddiu(4, 0, 15)},
          {nop() | kEBit, xgkick(4)},
          {nop(), lowerNop}});
    auto [fast, exact] = runBoth(0);
    EXPECT_TRUE(fast.fast);
    EXPECT_EQ(report.rfind("[vek] VU1 veloce: ingresso 0x0, 3 blocchi, ", 0), 0u) << report;
    EXPECT_NE(report.find(" operazioni: tradotto\n"), std::string::npos) << report;
    expectEqual(fast, exact);
    ASSERT_EQ(fast.packets.size(), 1u);
    EXPECT_EQ(fast.packets[0].size(), 144u);
    expectNoDifferenceUnderTheExactCheck(0);
}

TEST_F(Vu1FastPathTest, ClipTestBranchesACallAndTheSharedRegisterMatch) {
    putVector(0, vec(2, -3, 0.5f, 1));
    putVector(1, vec(0.5f, 0.25f, -0.5f, 1));
    load({{nop(), lq(XYZW, 1, 0, 0)},                // 0
          {nop(), lq(XYZW, 2, 0, 1)},                // 1
          {nop(), bal(15, 13)},                      // 2: call pair 16
          {nop(), iaddiu(6, 0, 1)},                  // 3: delay slot
          {add(XYZW, 3, 1, 1), move(XYZW, 4, 3)},    // 4: return point; MOVE sees the old VF3
          {clip(1, 1), lowerNop},                    // 5: x > +w, y < -w
          {nop(), lowerNop},                         // 6
          {nop(), lowerNop},                         // 7
          {nop(), lowerNop},                         // 8
          {nop(), fcand(0x3F)},                      // 9: four cycles on: sees the judgement
          {nop(), ibne(1, 0, 3)},                    // 10: taken to pair 14
          {nop(), iaddiu(7, 0, 7)},                  // 11: delay slot
          {nop() | kEBit, iaddiu(8, 0, 8)},          // 12: not taken
          {nop(), lowerNop},                         // 13
          {nop() | kEBit, iaddiu(9, 0, 9)},          // 14: taken
          {nop(), lowerNop},                         // 15
          {add(XYZW, 5, 2, 2), lowerNop},            // 16: subroutine
          {nop(), jr(15)},                           // 17
          {nop(), iaddiu(10, 0, 10)}});              // 18: delay slot
    auto [fast, exact] = runBoth(0);
    EXPECT_TRUE(fast.fast) << report;
    expectEqual(fast, exact);
    EXPECT_EQ(exact.core->vi[9], 9u);
    EXPECT_EQ(exact.core->vi[8], 0u);
    EXPECT_EQ(exact.core->vf[4].u[0], 0u);
    EXPECT_EQ(exact.core->pc, 128u);
    expectNoDifferenceUnderTheExactCheck(0);
}

TEST_F(Vu1FastPathTest, QCommitsSevenCyclesAfterTheDivideAndLoiAfterTheUpper) {
    putVector(0, vec(6, 3, 0, 0));
    load({{nop(), lq(XYZW, 1, 0, 0)},               // 0
          {nop(), lowerNop},
          {nop(), lowerNop},
          {nop(), lowerNop},
          {nop(), div(1, 0, 1, 1)},                 // 4: issues when VF1 is ready
          {nop(), lowerNop},
          {nop(), lowerNop},
          {nop(), lowerNop},
          {nop(), lowerNop},
          {nop(), lowerNop},
          {addq(X, 2, 0), lowerNop},                // 10: six cycles on: the old Q
          {addq(Y, 2, 0), lowerNop},                // 11: seven cycles on: 6 / 3
          {addi(Z, 3, 0) | kIBit, 0x7F800000},      // 12: the old I; then I = 0x7F7FFFFF
          {addi(W, 3, 0) | kEBit, lowerNop},        // 13: the new I
          {nop(), lowerNop}});
    auto [fast, exact] = runBoth(0);
    EXPECT_TRUE(fast.fast) << report;
    expectEqual(fast, exact);
    EXPECT_EQ(exact.core->vf[2].u[0], bits(1.0f));
    EXPECT_EQ(exact.core->vf[2].u[1], bits(2.0f));
    EXPECT_EQ(exact.core->i, 0x7F7FFFFFu);
    EXPECT_EQ(exact.core->vf[3].u[3], 0x7F7FFFFFu);
    expectNoDifferenceUnderTheExactCheck(0);
}

TEST_F(Vu1FastPathTest, ABranchAfterAnIntegerWriteTestsTheSnapshotOfTheOldValue) {
    // IADDIU makes VI3 = 1; the IBNE in the next pair still sees 0 and falls through.
    load({{nop(), iaddiu(3, 3, 1)},
          {nop(), ibne(3, 0, 3)},
          {nop(), lowerNop},
          {nop() | kEBit, iaddiu(4, 0, 4)},
          {nop(), lowerNop},
          {nop() | kEBit, iaddiu(5, 0, 5)},
          {nop(), lowerNop}});
    auto [fast, exact] = runBoth(0);
    EXPECT_TRUE(fast.fast) << report;
    expectEqual(fast, exact);
    EXPECT_EQ(exact.core->vi[4], 4u);
    EXPECT_EQ(exact.core->vi[5], 0u);
}

// B to 0x20 with IADDIU VI1 in its delay slot: the IBNE at the target still
// sees the old VI1 (0) and falls through; the fast path must not branch.
TEST_F(Vu1FastPathTest, ATestAtAJumpTargetSeesTheOldValueFromTheBranchsDelaySlot) {
    load({{nop(), b(3)},  // to 0x20
          {nop(), iaddiu(1, 1, 1)},
          {nop(), lowerNop},
          {nop(), lowerNop},
          {nop(), ibne(1, 0, 3)},  // 0x20: to 0x40
          {nop(), lowerNop},
          {nop() | kEBit, iaddiu(4, 0, 4)},
          {nop(), lowerNop},
          {nop() | kEBit, iaddiu(5, 0, 5)},
          {nop(), lowerNop}});
    auto [fast, exact] = runBoth(0);
    EXPECT_EQ(exact.core->vi[4], 4u);
    EXPECT_EQ(exact.core->vi[5], 0u);
    if (fast.fast) expectEqual(fast, exact);
    expectNoDifferenceUnderTheExactCheck(0);
}

TEST_F(Vu1FastPathTest, AJumpWithoutABlockHandsTheRestToTheInterpreter) {
    load({{nop(), iaddiu(1, 0, 5)},
          {nop(), lowerNop},
          {nop(), jr(1)},  // to pair 5, which the walk never marked
          {nop(), lowerNop},
          {nop(), lowerNop},
          {nop() | kEBit, iaddiu(2, 0, 2)},
          {nop(), lowerNop}});
    fastCore->init(1);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(Vu1FastPath::execute(*fastCore, memory->getVU1Code(), kSize, data(), kSize, memory));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("[vek] VU1 veloce: JR a 0x28 senza blocco, continua l'interprete\n"), std::string::npos) << out;
    EXPECT_EQ(fastCore->pc, 0x28u);
    EXPECT_EQ(fastCore->vi[1], 5u);
    // VuCore::run goes on in the interpreter from there.
    fastCore->init(1);
    vu = std::move(fastCore);
    start();
    EXPECT_EQ(vu->vi[2], 2u);
    EXPECT_EQ(vu->pc, 0x38u);
    fastCore = makeVuCore(1);
}

TEST_F(Vu1FastPathTest, WithoutMacReadersTheMacFlagStaysAndAnEndAt0x100LeavesPcAt0x110) {
    load({{add(XYZW, 2, 0, 0) | kEBit, lowerNop}, {nop(), iaddiu(1, 0, 1)}}, 0x100);
    fastCore->init(1);
    fastCore->macFlag = 0xBEEF;
    fastCore->pc = 0x100;
    testing::internal::CaptureStdout();
    EXPECT_TRUE(Vu1FastPath::execute(*fastCore, memory->getVU1Code(), kSize, data(), kSize, memory));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(fastCore->macFlag, 0xBEEFu);
    EXPECT_EQ(fastCore->vi[1], 1u);
    EXPECT_EQ(fastCore->pc, 0x110u);
}

TEST_F(Vu1FastPathTest, AQReaderTooSoonAfterABlockEndKeepsTheProgramWithTheInterpreter) {
    // The DIV's Q would commit at the block end, before its 7 cycles are over, and MULq reads it at once.
    load({{nop(), div(1, 0, 1, 1)}, {nop(), b(0)}, {nop(), lowerNop}, {mulq(X, 2, 1) | kEBit, lowerNop},
          {nop(), lowerNop}});
    auto declined = runBoth(0);
    EXPECT_FALSE(declined.first.fast);
    EXPECT_NE(report.find("resta all'interprete (fermo a 0x10)"), std::string::npos) << report;
    // With no Q reader in the pairs that run before the 7 cycles end, it is translated.
    load({{nop(), div(1, 0, 1, 1)}, {nop(), b(0)}, {nop(), lowerNop}, {nop(), lowerNop}, {nop(), lowerNop},
          {nop(), lowerNop}, {nop(), lowerNop}, {nop(), lowerNop}, {mulq(X, 2, 1) | kEBit, lowerNop},
          {nop(), lowerNop}});
    putVector(0, vec(8, 2, 0, 0));
    auto [fast, exact] = runBoth(0, [](VuCore& vu) { vu.vf[1] = vec(8, 2, 0, 0); });
    EXPECT_TRUE(fast.fast) << report;
    expectEqual(fast, exact);
}

// DIV, B, B, then MULq five cycles after the DIV: the second branch takes
// the window elsewhere, where the MULq still reads the old Q, not 1 / 2.
TEST_F(Vu1FastPathTest, TheQCommitWindowStopsAtABranch) {
    std::vector<vuasm::Pair> program = {
        {nop(), div(1, 0, 1, 1)},  // 1 / 2
        {nop(), b(2)},             // to 0x20
        {nop(), lowerNop},
        {nop() | kEBit, lowerNop},
        {nop(), b(7)},  // 0x20: to 0x60
        {nop(), lowerNop}};
    while (program.size() < 12) program.push_back({nop(), lowerNop});
    program.push_back({mulq(X, 2, 1) | kEBit, lowerNop});  // 0x60
    program.push_back({nop(), lowerNop});
    load(program);
    auto [fast, exact] = runBoth(0, [](VuCore& vu) { vu.vf[1] = vec(1, 2, 0, 0); });
    EXPECT_NE(exact.core->vf[2].u[0], bits(0.5f));
    if (fast.fast) expectEqual(fast, exact);
}

// OPMSUB.x reads fs.y: it waits for the ADD that writes VF2.y just before.
TEST_F(Vu1FastPathTest, ACrossedProductWaitsForTheLaneItReads) {
    load({{add(Y, 2, 1, 1), lowerNop}, {opmsub(X, 4, 2, 3) | kEBit, lowerNop}, {nop(), lowerNop}});
    auto [fast, exact] = runBoth(0, [](VuCore& vu) {
        vu.vf[1] = vec(0, 3, 0, 0);
        vu.vf[3] = vec(0, 0, 3, 0);
    });
    EXPECT_EQ(exact.core->vf[4].u[0], bits(-18.0f));
    EXPECT_TRUE(fast.fast) << report;
    expectEqual(fast, exact);
}

TEST_F(Vu1FastPathTest, DeclinedProgramsAreReportedOnceAndLeftToTheInterpreter) {
    load({{nop(), fsset(0xFC0)}, {nop() | kEBit, lowerNop}, {nop(), lowerNop}});
    auto [fast, exact] = runBoth(0);
    EXPECT_FALSE(fast.fast);
    EXPECT_EQ(report, "[vek] VU1 veloce: ingresso 0x0, 1 blocchi, 1 operazioni: resta all'interprete (fermo a 0x0)\n");
    auto again = runBoth(0);
    EXPECT_FALSE(again.first.fast);
    EXPECT_EQ(report, "");  // the same key: no second report

    load({{nop() | kDBit, lowerNop}, {nop() | kEBit, lowerNop}, {nop(), lowerNop}});
    EXPECT_FALSE(runBoth(0).first.fast);
    EXPECT_NE(report.find("resta all'interprete"), std::string::npos);

    // Not a multiple of 8: nothing is walked or reported.
    auto misaligned = makeVuCore(1);
    misaligned->pc = 0x104;
    EXPECT_FALSE(Vu1FastPath::execute(*misaligned, memory->getVU1Code(), kSize, data(), kSize, memory));
    // A copy of the micro memory is never translated.
    std::vector<uint8_t> copy(memory->getVU1Code(), memory->getVU1Code() + kSize);
    auto other = makeVuCore(1);
    EXPECT_FALSE(Vu1FastPath::execute(*other, copy.data(), kSize, data(), kSize, memory));
}

TEST_F(Vu1FastPathTest, TheSameCodeIsFoundUnderItsKeyAfterOtherUploads) {
    load({{nop(), iaddiu(1, 0, 1)}, {nop() | kEBit, lowerNop}, {nop(), lowerNop}});
    EXPECT_TRUE(runBoth(0).first.fast);
    EXPECT_NE(report, "");
    load({{nop() | kEBit, iaddiu(2, 0, 2)}, {nop(), lowerNop}}, 0x100);  // another program: the count moves
    EXPECT_TRUE(runBoth(0).first.fast);
    EXPECT_EQ(report, "");
    EXPECT_TRUE(runBoth(0x100).first.fast);
    EXPECT_NE(report, "");
}

TEST_F(Vu1FastPathTest, ALoopThatNeverEndsStopsAtTheJumpLimit) {
    load({{nop(), iaddiu(1, 1, 1)}, {nop(), b(-2)}, {nop(), lowerNop}});
    // The default limit, and one set lower (as the fuzz target does).
    for (const uint64_t limit : {kVu1FastJumpLimit, uint64_t{100}}) {
        SCOPED_TRACE(limit);
        if (limit != kVu1FastJumpLimit) Vu1FastPath::setJumpLimit(limit);
        auto core = makeVuCore(1);
        testing::internal::CaptureStdout();
        EXPECT_TRUE(Vu1FastPath::execute(*core, memory->getVU1Code(), kSize, data(), kSize, memory));
        testing::internal::GetCapturedStdout();
        Vu1FastPath::setJumpLimit(kVu1FastJumpLimit);
        // The branch past the limit ends the run: the loop body ran limit + 1 times, cut to 16 bits.
        EXPECT_EQ(core->vi[1], (limit + 1) & 0xFFFF);
        EXPECT_EQ(core->pc, 0u);
        EXPECT_GT(core->cycle, limit);
    }
}

}  // namespace
}  // namespace vektest
