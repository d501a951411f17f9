// A blocking stream read on the EE scheduler itself: the guest thread gives
// up the host stack, sleeps through the vertical blanks and goes on after its
// call with the sectors in its buffer.

#include <gtest/gtest.h>

#include "cdvd/cd_read.h"
#include "cdvd/cd_stream.h"
#include "kernel/ee_scheduler.h"
#include "platform/host_clock.h"
#include "tests/cdvd/cd_test_fixture.h"

namespace vektest {
namespace {

using namespace ps2_stubs;

constexpr uint32_t kReadPc = 0x100300;
constexpr uint32_t kAfterReadPc = 0x100310;
constexpr uint32_t kErrorWord = 0x3010;
constexpr uint32_t kStreamBuffer = 0x00100000;

struct Observed {
    int32_t v0 = 0;
    uint64_t vsync = 0;
    bool reached = false;
};
Observed gObserved;

// The call as bound code makes it: pc already at the return point, then the handler.
void callBlockingRead(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    ctx->pc = kAfterReadPc;
    ctx->setReg32(kRegA0, 40);
    ctx->setReg32(kRegA1, kStreamBuffer);
    ctx->setReg32(kRegA2, 1);
    ctx->setReg32(kRegA3, kErrorWord);
    sceCdStRead(rdram, ctx, runtime);
}

void afterRead(uint8_t*, R5900Context* ctx, PS2Runtime* runtime) {
    gObserved = Observed{static_cast<int32_t>(ctx->u32(kRegV0)), runtime->scheduler().vsyncCount(), true};
    runtime->scheduler().requestStop();
    ctx->pc = 0;
}

using CdStreamSchedulerTest = CdTest;

TEST_F(CdStreamSchedulerTest, ABlockingReadSleepsUntilTheVblankItsLastSectorsAreDueAt) {
    platform::ManualHostClock hostClock{1'000'000'000};
    EeScheduler& scheduler = guest.runtime().scheduler();
    scheduler.setHostClock(hostClock);
    useNumberedImage();
    guest.registerFunction(kReadPc, callBlockingRead);
    guest.registerFunction(kAfterReadPc, afterRead);
    gObserved = Observed{};

    call(sceCdInit);
    const uint8_t mode[4] = {0, 2, 0, 0};  // 675 sectors a second
    guest.writeBytes(0x3000, mode, sizeof(mode));
    ASSERT_EQ(call(sceCdStStart, {200, 0x3000}), 1);

    guest.ctx().pc = kReadPc;
    scheduler.start(guest.rdram(), guest.ctx());
    scheduler.scheduleTimedEvent(2'000'000'000, 0, EeEvent{EeEventKind::Stop, 0, 0});
    scheduler.run();

    ASSERT_TRUE(gObserved.reached);
    EXPECT_EQ(gObserved.v0, 40);
    EXPECT_EQ(gObserved.vsync, 5u);  // 16 at vblank 2, 16 at 3, 8 at 5
    EXPECT_EQ(guest.read32(kErrorWord), 0u);
    EXPECT_TRUE(holdsSectors(kStreamBuffer, 200, 40));
}

}  // namespace
}  // namespace vektest
