// Delayed writes: landing times and order, the newest write winning, FSSET
// and FCSET against same-cycle flag writes, stores, and the report of a full
// slot group.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "runtime/runtime_log.h"
#include "tests/vu/vu_test_support.h"

namespace vektest {
namespace {

// The enqueue calls are made directly, without executing instructions, so each test controls the
// issue cycle of every write. A call fills a slot with a landing cycle counted from the current
// one; tick(), runUntilCycle() and drainPipelines() move the clock and apply what has come due.
// Tests therefore look at the state both before and after a landing. Where two writes meet on one
// target, issue order decides the winner and not landing order.
TEST(VuPipelines, ANewerFasterWriteLandsFirstAndTheOlderSlowerOneIsDiscarded) {
    auto vu = makeVuCore(1);
    vu->enqueueVfWrite(5, vuLaneBit(0), vecBits(0x11, 0, 0, 0), 4);
    vu->tick();
    // Issued at cycle 1 with latency 1, this lands at 2, while the older write is due at 4.
    // Without the discard the older value would overwrite it there, which is why the run goes on
    // to 10.
    vu->enqueueVfWrite(5, vuLaneBit(0), vecBits(0x22, 0, 0, 0), 1);
    vu->tick();
    EXPECT_EQ(vu->vf[5].u[0], 0x22u);
    vu->runUntilCycle(10);
    EXPECT_EQ(vu->vf[5].u[0], 0x22u);
    EXPECT_FALSE(vu->hasPendingWork());
}

TEST(VuPipelines, ResultsLandAfterTheirLatencies) {
    auto vu = makeVuCore(1);
    vu->enqueueVfWrite(2, vuLaneBit(1) | vuLaneBit(3), vecBits(1, 2, 3, 4), 4);
    vu->enqueueViWrite(3, 0x18000, 1);  // low 16 bits, sign-extended
    vu->enqueueAccWrite(vuLaneBit(2), vecBits(0, 0, 9, 0), 1);
    vu->enqueueFdiv(0x7F800000, 7, 0x30 | 0x01);
    vu->enqueueEfu(0x3F800000, 11);
    // The unit is free one cycle before its result lands: latency 11 from cycle 0 gives 10.
    EXPECT_EQ(vu->efuBusyUntil, 10u);
    vu->enqueueVfWrite(0, 0xF, vecBits(1, 1, 1, 1), 1);  // VF0 never written
    vu->tick();
    EXPECT_EQ(vu->vi[3], 0xFFFF8000u);
    EXPECT_EQ(vu->acc.u[2], 9u);
    EXPECT_EQ(vu->vf[2].u[1], 0u);
    vu->runUntilCycle(4);
    // The x lane stays zero because the mask named y and w only; the other lanes of the value are
    // ignored.
    EXPECT_EQ(vu->vf[2].u[0], 0u);
    EXPECT_EQ(vu->vf[2].u[1], 2u);
    EXPECT_EQ(vu->vf[2].u[3], 4u);
    EXPECT_EQ(vu->vf[0].u[0], 0u);
    vu->runUntilCycle(6);
    EXPECT_EQ(vu->q, VuCore::kOne);
    vu->runUntilCycle(7);
    EXPECT_EQ(vu->q, 0x7F7FFFFFu);           // through the float rule
    EXPECT_EQ(vu->statusFlag, 0x30u | 0xC00u);  // I and D, with IS and DS
    vu->runUntilCycle(11);
    EXPECT_EQ(vu->p, VuCore::kOne);
}

TEST(VuPipelines, UpperFlagsLandAfterFourCyclesAsMacAndStatusWithSticky) {
    auto vu = makeVuCore(1);
    vu->statusFlag = 0x30 | (0x1 << 6);  // I, D and ZS from earlier
    const uint8_t nibbles[4] = {kVuFlagO, kVuFlagS, kVuFlagZ, kVuFlagU};  // x, y, z, w
    vu->enqueueFmacFlags(nibbles, vuLaneBit(0) | vuLaneBit(1) | vuLaneBit(3), kVuFlagU);
    vu->runUntilCycle(3);
    EXPECT_EQ(vu->macFlag, 0u);
    vu->tick();
    EXPECT_EQ(vu->macFlag, (1u << 15) | (1u << 6) | (1u << 8));  // O of x, S of y, U of w
    EXPECT_EQ(vu->statusFlag, 0x30u | 0xEu | ((0xEu | 0x1u) << 6));
}

TEST(VuPipelines, FssetBeatsAStatusWriteIssuedInTheSameCycle) {
    auto vu = makeVuCore(1);
    vu->cycle = 20;
    const uint8_t nibbles[4] = {kVuFlagS, kVuFlagZ, 0, 0};
    vu->enqueueFmacFlags(nibbles, 0xF, 0);
    vu->enqueueFsset(0xFFF);
    vu->runUntilCycle(24);
    // FSSET writes just the upper six bits, so 0xFFF becomes 0xFC0. The status half of the flag
    // write is dropped, but its MAC half still lands: S of x and Z of y.
    EXPECT_EQ(vu->statusFlag, 0xFC0u);  // FSSET's sticky bits; no Z or S
    EXPECT_EQ(vu->macFlag, (1u << 7) | (1u << 2));

    // A flag write one cycle earlier still applies.
    auto earlier = makeVuCore(1);
    earlier->enqueueFmacFlags(nibbles, 0xF, 0);
    earlier->tick();
    earlier->enqueueFsset(0x040);
    earlier->runUntilCycle(5);
    // The flag write lands at cycle 4 with Z and S and their sticky copies, 0x0C3. FSSET lands at
    // 5 and replaces the sticky part with 0x040, keeping the low 0x3.
    EXPECT_EQ(earlier->statusFlag, 0x040u | 0x3u);
}

TEST(VuPipelines, ClipChainsAndFcsetCancelsSameCycleClipWrites) {
    auto vu = makeVuCore(1);
    vu->clipChain = 0xFFFFFF;
    vu->enqueueClip(0x01);
    // The chain is updated at issue, before anything lands: shifting by six, adding 0x01 and
    // keeping 24 bits gives 0xFFFFC1.
    EXPECT_EQ(vu->clipChain, 0xFFFFC1u);
    vu->tick();
    vu->enqueueClip(0x3F);
    // Replaces the chain at once and cancels the CLIP just issued. If that CLIP still landed last,
    // clipFlag would end as 0xFFF07F.
    vu->enqueueFcset(0x123456);
    EXPECT_EQ(vu->clipChain, 0x123456u);
    vu->runUntilCycle(10);
    EXPECT_EQ(vu->clipFlag, 0x123456u);
}

TEST(VuPipelines, StoresLandOneCycleLaterInTheirLanesOrAreDroppedPastTheEnd) {
    auto vu = makeVuCore(1);
    uint8_t data[64];
    // The fill pattern shows which bytes a store left alone.
    std::memset(data, 0xAA, sizeof(data));
    vu->dataMemory = data;
    vu->dataSize = sizeof(data);
    const uint32_t lanes[4] = {0x11111111, 0x22222222, 0x33333333, 0x44444444};
    vu->enqueueStore(16, lanes, vuLaneBit(1) | vuLaneBit(3));
    // The store is dropped whole: bytes 56 to 63 would fit, yet word 14 must keep the fill
    // pattern. It neither halts the core nor leaves a slot occupied.
    vu->enqueueStore(56, lanes, 0xF);  // 56 + 16 > 64
    EXPECT_EQ(data[20], 0xAA);
    vu->tick();
    uint32_t words[16];
    std::memcpy(words, data, sizeof(words));
    EXPECT_EQ(words[4], 0xAAAAAAAAu);
    EXPECT_EQ(words[5], 0x22222222u);
    EXPECT_EQ(words[6], 0xAAAAAAAAu);
    EXPECT_EQ(words[7], 0x44444444u);
    EXPECT_EQ(words[14], 0xAAAAAAAAu);
    EXPECT_FALSE(vu->hasPendingWork());
    EXPECT_EQ(vu->halted, 0);
}

TEST(VuPipelines, AFullSlotGroupPrintsItsCodeAndHalts) {
    // fill is the number of writes the group holds with no time passing. Repeated writes to one
    // register each take their own slot, so a single target is enough to fill the group.
    struct Case {
        const char* name;
        int fill;
        std::function<void(VuCore&)> enqueue;
        const char* side;
        const char* code;
    };
    const uint8_t nibbles[4] = {};
    const uint32_t lanes[4] = {};
    const VuVector value{};
    const Case cases[] = {
        {"flags", 8, [&](VuCore& v) { v.enqueueFmacFlags(nibbles, 0xF, 0); }, "upper", "ffffffff"},
        {"fsset", 8, [](VuCore& v) { v.enqueueFsset(0); }, "lower", "fffffffe"},
        {"clip", 8, [](VuCore& v) { v.enqueueClip(0); }, "upper", "fffffffd"},
        {"stores", 8, [&](VuCore& v) { v.enqueueStore(0, lanes, 0xF); }, "lower", "fffffffc"},
        {"fcset", 8, [](VuCore& v) { v.enqueueFcset(0); }, "lower", "fffffffa"},
        {"efu", 2, [](VuCore& v) { v.enqueueEfu(0, 11); }, "lower", "fffffff9"},
        {"vf", 16, [&](VuCore& v) { v.enqueueVfWrite(1, 0xF, value, 4); }, "lower", "fffffff7"},
        {"vi", 8, [](VuCore& v) { v.enqueueViWrite(1, 0, 4); }, "lower", "fffffff6"},
        {"acc", 8, [&](VuCore& v) { v.enqueueAccWrite(0xF, value, 4); }, "upper", "fffffff5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto vu = makeVuCore(1);
        // Nonzero cycle and pc show that the report prints the core's real position and not
        // defaults.
        vu->cycle = 1234;
        vu->pc = 0x3F8;
        for (int k = 0; k < c.fill; ++k) c.enqueue(*vu);
        EXPECT_EQ(vu->halted, 0);
        testing::internal::CaptureStderr();
        // One write beyond the capacity: the group's code stands where the instruction word would
        // be, and the core halts.
        c.enqueue(*vu);
        const std::string printed = testing::internal::GetCapturedStderr();
        const std::string expected = std::string("[VU1 reserved ") + c.side + "] cycle=1234 pc=0x3f8 instruction=0x" +
                                     c.code + "\n";
        EXPECT_EQ(printed, expected);
        EXPECT_EQ(vu->halted, 1);
        // The same text must also be the newest entry of the runtime log, newline included.
        const auto entries = RuntimeLog::instance().snapshot();
        ASSERT_FALSE(entries.empty());
        EXPECT_EQ(entries.back().text, expected);
    }
}

TEST(VuPipelines, DrainLandsEverythingAndReportsOnVu0WithItsDigit) {
    auto vu = makeVuCore(0);
    vu->enqueueEfu(VuCore::kOne, 54);
    vu->enqueueVfWrite(7, 0xF, vec(1, 2, 3, 4), 4);
    // The drain runs to the latest landing, the EFU's at 54, so the vector write due at 4 lands on
    // the way. cycleCopy has to follow the clock.
    vu->drainPipelines();
    EXPECT_EQ(vu->cycle, 54u);
    EXPECT_EQ(vu->p, VuCore::kOne);
    EXPECT_EQ(vu->vf[7].u[2], bits(3.0f));
    EXPECT_EQ(vu->cycleCopy, 54u);

    testing::internal::CaptureStderr();
    vu->reportReservedInstruction(true, 0xDEADBEEF);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[VU0 reserved upper] cycle=54 pc=0x0 instruction=0xdeadbeef\n");
}

}  // namespace
}  // namespace vektest
