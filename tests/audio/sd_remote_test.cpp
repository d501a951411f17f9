// The sound library's remote-call model: voice and block transfers on both
// cores as the game's polling sees them.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "audio/sd_remote_state.h"
#include "audio/sound_handlers.h"
#include "runtime/r5900_context.h"

namespace {

class SdRemoteTest : public ::testing::Test {
protected:
    void SetUp() override {
        ps2_stubs::resetSdRemoteState();
        std::memset(&ctx, 0, sizeof ctx);
        ctx.gpr[kRegSp].u32[0] = kStack;
    }
    // sceSdRemote(command << 4 in a1, core, mode, A, S, D in t0..t2).
    int64_t remote(uint32_t command, uint32_t core, uint32_t mode, uint32_t a = 0, uint32_t s = 0, uint32_t d = 0) {
        ctx.gpr[kRegA1].u32[0] = command << 4;
        ctx.gpr[kRegA2].u32[0] = core;
        ctx.gpr[kRegA3].u32[0] = mode;
        ctx.gpr[kRegT0].u32[0] = a;
        ctx.gpr[kRegT1].u32[0] = s;
        ctx.gpr[kRegT2].u32[0] = d;
        ps2_stubs::sceSdRemote(rdram.data(), &ctx, nullptr);
        return ctx.gpr[kRegV0].s64[0];
    }
    void stackWord(int n, uint32_t value) { std::memcpy(rdram.data() + kStack + 16 + 4 * n, &value, 4); }

    static constexpr uint32_t kStack = 0x100000;
    std::vector<uint8_t> rdram = std::vector<uint8_t>(0x2000000, 0);
    R5900Context ctx;
};

TEST_F(SdRemoteTest, LoopingBlockStreamAdvancesAndFlagsTheSecondHalf) {
    ASSERT_EQ(remote(0x80E0, 0, 0x10, 0x100000, 4096, 0), 0);
    const int64_t looping[] = {0x100400, 0x1100800, 0x1100C00, 0x100000};
    for (int64_t want : looping) EXPECT_EQ(remote(0x8100, 0, 0), want);

    ASSERT_EQ(remote(0x80E0, 1, 0, 0x100000, 4096, 0), 0);
    const int64_t plain[] = {0x100400, 0x100800, 0x100C00, 0x100000};
    for (int64_t want : plain) EXPECT_EQ(remote(0x8100, 1, 0), want);
}

TEST_F(SdRemoteTest, CommandTable) {
    struct Case {
        const char* what;
        uint32_t rawA1;
        uint32_t mode;
        uint32_t d;
        int64_t result;
    } cases[] = {
        {"voice transfer answers D", 0x80D00, 0, 0x1234, 0x1234},
        {"voice transfer with mode bit 3 answers 0", 0x80D00, 8, 0x1234, 0},
        {"voice transfer status is done", 0x80F00, 0, 0, 1},
        {"a low digit selects nothing", 0x80E01, 0, 0, 0},
        {"an unknown command", 0x81100, 0, 0, 0},
    };
    for (const Case& c : cases) {
        ctx.gpr[kRegA1].u32[0] = c.rawA1;
        ctx.gpr[kRegA2].u32[0] = 0;
        ctx.gpr[kRegA3].u32[0] = c.mode;
        ctx.gpr[kRegT0].u32[0] = 0x100000;
        ctx.gpr[kRegT1].u32[0] = 4096;
        ctx.gpr[kRegT2].u32[0] = c.d;
        ps2_stubs::sceSdRemote(rdram.data(), &ctx, nullptr);
        EXPECT_EQ(ctx.gpr[kRegV0].s64[0], c.result) << c.what;
    }
    // 0x80E01 rotates to 0x1000080E0 in 64 bits, but the command is 32-bit:
    // no stream started.
    EXPECT_EQ(remote(0x8100, 0, 0), 0);
}

TEST_F(SdRemoteTest, BlockTransferStartStopAndRefusal) {
    EXPECT_EQ(remote(0x80E0, 0, 0, 0, 4096), -1) << "no buffer";
    EXPECT_EQ(ctx.gpr[kRegV0].u64[0], ~0ull) << "all 64 bits set";
    EXPECT_EQ(remote(0x80E0, 0, 0, 0x100000, 0), -1);

    // D - A at least S starts at position 0; D inside the buffer starts there.
    ASSERT_EQ(remote(0x80E0, 0, 0, 0x100000, 4096, 0x101000), 0);
    EXPECT_EQ(remote(0x8100, 0, 0), 0x100400);
    ASSERT_EQ(remote(0x80E0, 0, 0, 0x100000, 4096, 0x100800), 0);
    EXPECT_EQ(remote(0x8100, 0, 0), 0x100C00);

    // A stop answers the last status; the stream is then gone.
    EXPECT_EQ(remote(0x80E0, 0, 2), 0x100C00);
    EXPECT_EQ(remote(0x8100, 0, 0), 0);
    ASSERT_EQ(remote(0x80E0, 0, 0, 0x100000, 4096, 0), 0);

    ps2_stubs::sceSdRemoteInit(rdram.data(), &ctx, nullptr);
    EXPECT_EQ(ctx.gpr[kRegV0].u64[0], 0u);
    EXPECT_EQ(remote(0x8100, 0, 0), 0) << "init clears the records";
}

TEST_F(SdRemoteTest, StackArgumentsOnlyWhereTheRegisterIsZero) {
    stackWord(0, 0x200000);
    stackWord(1, 8192);
    stackWord(2, 0x777777);
    // A from t0 over the stack's; S and D from the stack.
    ASSERT_EQ(remote(0x80E0, 0, 0, 0x100000, 0, 0), 0);
    // D - A = 0x677777 is past S: the stream starts at 0 of A's buffer.
    EXPECT_EQ(remote(0x8100, 0, 0), 0x100400);
    // All three from the stack.
    ASSERT_EQ(remote(0x80E0, 1, 0, 0, 0, 0), 0);
    EXPECT_EQ(remote(0x8100, 1, 0), 0x200400);
}

}  // namespace
