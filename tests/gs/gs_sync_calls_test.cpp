// sceGsSyncV: the wait for the next vsync through the kernel's wait.

#include "gs/gs_sync_calls.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "gs/gs_library.h"
#include "kernel/ee_scheduler.h"
#include "tests/support/kernel/scheduler_fixture.h"

namespace vektest {
namespace {

constexpr uint32_t kAfterSyncPc = 0x100310;
constexpr uint32_t kGsSyncPc = 0x100330;

// The vsync flag and counter words a SetVSyncFlag would arm: untouched here.
std::string wordsAt(PS2Runtime& runtime) {
    uint32_t flag = 0;
    uint64_t count = 0;
    std::memcpy(&flag, runtime.memory.getRDRAM() + 0x1000, 4);
    std::memcpy(&count, runtime.memory.getRDRAM() + 0x2008, 8);
    return std::to_string(flag) + " " + std::to_string(count);
}

void gsSync(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    ctx->pc = kAfterSyncPc;
    ps2_stubs::sceGsSyncV(rdram, ctx, runtime);
}

void afterSync(uint8_t*, R5900Context* ctx, PS2Runtime* runtime) {
    SchedulerTest& w = SchedulerTest::world();
    w.note("count " + std::to_string(runtime->scheduler().vsyncCount()) + " v0 " +
           std::to_string(ctx->gpr[kRegV0].s64[0]) + " words " + wordsAt(*runtime));
    runtime->scheduler().requestStop();
    ctx->pc = 0;
}

class GsSyncCallsTest : public SchedulerTest {
protected:
    void runGsSync(uint8_t interlace) {
        ps2_stubs::GsVideoParameters parameters;
        parameters.interlace = interlace;
        ps2_stubs::setGsVideoParameters(parameters);
        guest.registerFunction(kGsSyncPc, gsSync);
        guest.registerFunction(kAfterSyncPc, afterSync);
        start();
        addThread(2, 10, kGsSyncPc);
        run();
        ps2_stubs::resetGsVideoParameters();
    }
};

// Not interlaced, sceGsSyncV answers 1; interlaced (the start-up record), the
// field parity of the vsync count (count 1: odd, 0).
TEST_F(GsSyncCallsTest, SceGsSyncVWaitsForTheNextVsyncAndAnswersOneWhenNotInterlaced) {
    runGsSync(0);
    EXPECT_EQ(log, (std::vector<std::string>{"count 1 v0 1 words 0 0"}));
}

TEST_F(GsSyncCallsTest, SceGsSyncVInterlacedAnswersTheFieldParity) {
    runGsSync(1);
    EXPECT_EQ(log, (std::vector<std::string>{"count 1 v0 0 words 0 0"}));
}

}  // namespace
}  // namespace vektest
