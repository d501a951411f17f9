// sceGsSyncV: the wait for the next vsync through the kernel's wait.

#include "graphics/gs_sync_calls.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "graphics/gs_library.h"
#include "kernel/ee_scheduler.h"
#include "tests/kernel/vsync_wait_notes.h"
#include "tests/support/kernel/scheduler_fixture.h"

namespace vektest {
namespace {

constexpr uint32_t kAfterSyncPc = 0x100310;
constexpr uint32_t kGsSyncPc = 0x100330;

void gsSync(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    ctx->pc = kAfterSyncPc;
    ps2_stubs::sceGsSyncV(rdram, ctx, runtime);
}

class GsSyncCallsTest : public SchedulerTest {
protected:
    void runGsSync(uint8_t interlace) {
        ps2_stubs::GsVideoParameters parameters;
        parameters.interlace = interlace;
        ps2_stubs::setGsVideoParameters(parameters);
        guest.registerFunction(kGsSyncPc, gsSync);
        guest.registerFunction(kAfterSyncPc, noteAfterVSyncWait);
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
