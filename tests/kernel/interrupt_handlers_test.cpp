// INTC and DMAC handler registration: order keys, per-handler enabling,
// removal by cause and id, and the cause masks.

#include <gtest/gtest.h>

#include <string>

#include "tests/kernel/kernel_object_fixture.h"

namespace vektest {
namespace {

// Entry N - 1 belongs to noteHandler<N>, the pairing that registerHandlers sets up.
constexpr uint32_t kHandlerPcs[] = {0x100600, 0x100610, 0x100620, 0x100630};

// Each N gives a separate function, so the log names the handler that ran as well as its cause and
// argument.
template <int N>
void noteHandler(uint8_t*, R5900Context* ctx, PS2Runtime* runtime) {
    SchedulerTest& w = SchedulerTest::world();
    w.note("H" + std::to_string(N) + ":" + std::to_string(ctx->u32(kRegA0)) + "," + std::to_string(ctx->u32(kRegA1)));
    // Handler 4 alone requests the stop, so a test that calls run() must have it registered,
    // enabled and last in order.
    if (N == 4) runtime->scheduler().requestStop();
    ctx->pc = ctx->u32(kRegRa);
}

class InterruptHandlersTest : public KernelTest {
public:
    // Needed by the tests that run handlers; a test that only looks at ids can do without it.
    void registerHandlers() {
        guest.registerFunction(kHandlerPcs[0], noteHandler<1>);
        guest.registerFunction(kHandlerPcs[1], noteHandler<2>);
        guest.registerFunction(kHandlerPcs[2], noteHandler<3>);
        guest.registerFunction(kHandlerPcs[3], noteHandler<4>);
    }
};

// Handlers run by ascending order key. Those added with false get keys counting down from -1,
// those added with true get keys above 1000, so -2, -1, 1001, 1002 gives H2, H1, H3, H4.
TEST_F(InterruptHandlersTest, HandlersAddedAtTheTailRunNewestFirstThenThoseAtTheHeadOldestFirst) {
    registerHandlers();
    begin();
    constexpr auto kDmac = EeInterruptController::Dmac;
    // The fifth value, 11 here, is the argument the handler finds in a1.
    EXPECT_EQ(scheduler().addInterruptHandler(kDmac, 6, kHandlerPcs[0], false, 11, 0, 0), 1);
    EXPECT_EQ(scheduler().addInterruptHandler(kDmac, 6, kHandlerPcs[1], false, 12, 0, 0), 2);
    EXPECT_EQ(scheduler().addInterruptHandler(kDmac, 6, kHandlerPcs[2], true, 13, 0, 0), 3);
    EXPECT_EQ(scheduler().addInterruptHandler(kDmac, 6, kHandlerPcs[3], true, 14, 0, 0), 4);
    const auto& handlers = scheduler().kernelObjects().controller(kDmac).handlers;
    EXPECT_EQ(handlers.at(1).orderKey, -1);
    EXPECT_EQ(handlers.at(2).orderKey, -2);
    EXPECT_EQ(handlers.at(3).orderKey, 1001);
    EXPECT_EQ(handlers.at(4).orderKey, 1002);

    scheduler().raiseInterrupt(kDmac, 6);
    run();
    EXPECT_EQ(log, (std::vector<std::string>{"H2:6,12", "H1:6,11", "H3:6,13", "H4:6,14"}));
}

// The log is the evidence: H1 is missing because it was disabled, while H2 is there because a
// removal naming the wrong cause left it in place.
TEST_F(InterruptHandlersTest, DisabledRemovedAndMaskedHandlersDoNotRun) {
    registerHandlers();
    begin();
    constexpr auto kIntc = EeInterruptController::Intc;
    const int32_t h1 = scheduler().addInterruptHandler(kIntc, 9, kHandlerPcs[0], true, 0, 0, 0);
    const int32_t h2 = scheduler().addInterruptHandler(kIntc, 9, kHandlerPcs[1], true, 0, 0, 0);
    const int32_t h4 = scheduler().addInterruptHandler(kIntc, 9, kHandlerPcs[3], true, 0, 0, 0);
    EXPECT_EQ(scheduler().enableInterruptHandler(kIntc, h1, false), 0);
    EXPECT_EQ(scheduler().removeInterruptHandler(kIntc, 8, h2), 0);  // wrong cause: kept
    // An unknown id is answered with 0, the same as a successful call, here and in the removal
    // below.
    EXPECT_EQ(scheduler().enableInterruptHandler(kIntc, 99, false), 0);
    EXPECT_EQ(scheduler().removeInterruptHandler(kIntc, 9, 99), 0);

    EXPECT_EQ(scheduler().setInterruptMask(kIntc, 9, false), 0);
    scheduler().raiseInterrupt(kIntc, 9);
    EXPECT_EQ(scheduler().queuedInvocationCount(), 0u);
    // The cause has to be let through again, or the raise below would queue nothing and handler 4
    // could not request the stop.
    EXPECT_EQ(scheduler().setInterruptMask(kIntc, 9, true), 0);
    EXPECT_EQ(scheduler().setInterruptMask(kIntc, 40, false), 0);  // no such mask bit
    EXPECT_EQ(scheduler().kernelObjects().controller(kIntc).causeMask, 0xFFFFFFFFu);

    scheduler().raiseInterrupt(kIntc, 9);
    run();
    EXPECT_EQ(log, (std::vector<std::string>{"H2:9,0", "H4:9,0"}));
    EXPECT_EQ(scheduler().removeInterruptHandler(kIntc, 9, h4), 0);
    EXPECT_EQ(scheduler().kernelObjects().controller(kIntc).handlers.count(h4), 0u);
}

// The first DMAC id is 1 although the INTC has already given out 1, so an id means something only
// together with its controller.
TEST_F(InterruptHandlersTest, EachControllerCountsItsOwnIds) {
    begin();
    EXPECT_EQ(scheduler().addInterruptHandler(EeInterruptController::Intc, 2, kHandlerPcs[0], false, 0, 0, 0), 1);
    EXPECT_EQ(scheduler().addInterruptHandler(EeInterruptController::Dmac, 2, kHandlerPcs[0], false, 0, 0, 0), 1);
    EXPECT_EQ(scheduler().addInterruptHandler(EeInterruptController::Dmac, 2, kHandlerPcs[0], false, 0, 0, 0), 2);
}

}  // namespace
}  // namespace vektest
