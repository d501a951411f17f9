// The engine of a VU1 run: the fast path by default, and with the F6 exact
// check both engines, their differences printed and the interpreter's
// result and packets kept.

#include <cstring>
#include <string>

#include "tests/vu/vu_program_fixture.h"
#include "vu/vu1_engine_choice.h"
#include "vu/vu1_fast_handlers.h"
#include "vu/vu1_program_cache.h"

namespace vektest {
namespace {

using namespace vuasm;

class VuEngineChoiceTest : public VuProgramTest {
protected:
    void SetUp() override {
        VuProgramTest::SetUp();
        guestMicro = true;
        Vu1ProgramCache::destroy();
    }
    // Runs a start with stdout captured.
    std::string startCaptured() {
        testing::internal::CaptureStdout();
        start();
        return testing::internal::GetCapturedStdout();
    }
    std::string toggle() {
        testing::internal::CaptureStdout();
        VuCore::toggleExactCheck();
        return testing::internal::GetCapturedStdout();
    }
};

TEST_F(VuEngineChoiceTest, TheFastPathRunsTranslatedProgramsByDefault) {
    load({{add(Y, 2, 1, 1) | kEBit, lowerNop}, {nop(), lowerNop}});
    vu->vf[1] = vec(1, 2, 3, 4);
    const std::string out = startCaptured();
    EXPECT_NE(out.find("tradotto"), std::string::npos);
    EXPECT_EQ(lane(2, 1), 4.0f);
    EXPECT_EQ(vu->cycle, 2u);  // the block's count: two pairs, no drain
}

TEST_F(VuEngineChoiceTest, TheExactCheckPrintsDifferencesAndKeepsTheInterpretersResult) {
    const uint64_t tag = 1ull << 15;
    std::memcpy(data(), &tag, 8);
    load({{add(Y, 2, 1, 1), xgkick(0)}, {nop() | kEBit, lowerNop}, {nop(), lowerNop}});
    vu->vf[1] = vec(1, 2, 3, 4);
    startCaptured();  // translated and cached
    ASSERT_EQ(packets.size(), 1u);

    // A faulty handler: SUB where the program has ADD.
    Vu1Program* program = Vu1ProgramCache::instance().lookupByEntry(0);
    ASSERT_NE(program, nullptr);
    bool replaced = false;
    for (Vu1FastOp& op : program->ops) {
        if (op.handler == Vu1FastPath::selectArithmeticHandler(0, 4, false)) {
            op.handler = Vu1FastPath::selectArithmeticHandler(1, 4, false);
            replaced = true;
        }
    }
    ASSERT_TRUE(replaced);

    EXPECT_EQ(toggle(),
              "[vek] F6: VU1 exact check on: the exact interpreter draws and the fast one is compared with it (slow; "
              "F6 again to stop)\n");
    vu->vf[2] = VuVector{};
    packets.clear();
    const std::string out = startCaptured();
    EXPECT_EQ(out, "[vek] VU1 DIFFERENZA ingresso 0x0: vf 21: interprete 40800000, veloce 00000000\n");
    EXPECT_EQ(lane(2, 1), 4.0f);    // the interpreter's result
    EXPECT_EQ(packets.size(), 1u);  // only the interpreter's packet, once
    EXPECT_EQ(vu->verifying, 0);
    EXPECT_EQ(vu->packetCapture, nullptr);

    // A program the fast path declines: the interpreter's result, nothing compared.
    load({{nop(), fsset(0)}, {add(X, 3, 1, 1) | kEBit, lowerNop}, {nop(), lowerNop}});
    const std::string declined = startCaptured();
    EXPECT_EQ(declined.find("DIFFERENZA"), std::string::npos);
    EXPECT_EQ(lane(3, 0), 2.0f);

    EXPECT_EQ(toggle(), "[vek] F6: VU1 exact check off: the fast way again\n");
}

}  // namespace
}  // namespace vektest

namespace {

// VEK_VU1VERIFICA's seconds from now; values beyond what the clock holds
// saturate at its ends instead of wrapping into the past or the future.
TEST(VuVerifyDeadline, SecondsFromNowSaturateAtTheClocksEnds) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point now = Clock::now();
    EXPECT_EQ(vu1VerifyDeadline(now, nullptr), now);
    EXPECT_EQ(vu1VerifyDeadline(now, "30"), now + std::chrono::seconds(30));
    EXPECT_EQ(vu1VerifyDeadline(now, "-5"), now - std::chrono::seconds(5));
    for (const char* huge : {"9223372036854775807", "99999999999999999999", "18446744073709551615"})
        EXPECT_GT(vu1VerifyDeadline(now, huge), now + std::chrono::hours(24 * 365 * 100)) << huge;
    for (const char* hugeNegative : {"-9223372036854775807", "-99999999999999999999"})
        EXPECT_LT(vu1VerifyDeadline(now, hugeNegative), now) << hugeNegative;
}

}  // namespace
