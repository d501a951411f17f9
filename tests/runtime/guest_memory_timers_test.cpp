/*
 * Drives the four EE timers by writing their registers, advancing a number of cycles, and checking
 * counts, flags and raised interrupts. advanceTimers returns a mask with bit n set for timer n,
 * and only for flags that were newly raised in that call. Cycles that do not fill a whole tick are
 * kept as a remainder between calls, so the results depend on the sequence of advances in each
 * test.
 */
#include <gtest/gtest.h>

#include "runtime/guest_memory.h"

namespace {

using namespace ee_timer_mode;

// Timers lie 0x800 apart, with count, mode, compare and hold at +0, +0x10, +0x20 and +0x30. The
// literal addresses below follow this, so 0x10001820 is the compare of timer 3.
constexpr uint32_t kT0Count = 0x10000000;
constexpr uint32_t kT0Mode = 0x10000010;
constexpr uint32_t kT0Comp = 0x10000020;
constexpr uint32_t kT0Hold = 0x10000030;
constexpr uint32_t kT1Mode = 0x10000810;
constexpr uint32_t kT2Count = 0x10001000;
constexpr uint32_t kT3Mode = 0x10001810;

class GuestMemoryTimers : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(memory.initialize(0x10000)); }
    uint32_t mode(unsigned timer) { return memory.eeTimers.timer(timer).mode; }
    GuestMemory memory;
};

TEST_F(GuestMemoryTimers, CompareRaisesOnceWhileEqufStaysSet) {
    memory.write32(kT0Comp, 1000);
    memory.write32(kT0Mode, kCue | kCmpe);  // CLKS 0: two cycles a tick
    EXPECT_EQ(memory.advanceTimers(2000), 1u);
    EXPECT_TRUE(mode(0) & kEquf);
    EXPECT_EQ(memory.read32(kT0Count), 1000u);
    // 100,000 more ticks wrap the 16-bit count and meet the compare value again, but the flag is
    // still set and no second interrupt is raised.
    EXPECT_EQ(memory.advanceTimers(200000), 0u);
    EXPECT_TRUE(mode(0) & kEquf);
}

TEST_F(GuestMemoryTimers, ZretRestartsTheCountAtCompare) {
    memory.write32(kT0Comp, 1000);
    memory.write32(kT0Mode, kCue | kCmpe | kZret);
    EXPECT_EQ(memory.advanceTimers(2000), 1u);
    EXPECT_EQ(memory.read32(kT0Count), 0u);
    // 3000 cycles are 1500 ticks: 1000 bring the count back to 0 and 500 remain.
    EXPECT_EQ(memory.advanceTimers(3000), 0u);
    EXPECT_EQ(memory.read32(kT0Count), 500u);
}

TEST_F(GuestMemoryTimers, ModeWriteClearsFlagsOnlyWhereOneIsWritten) {
    memory.write32(kT0Comp, 10);
    memory.write32(kT0Mode, kCue | kCmpe);
    ASSERT_EQ(memory.advanceTimers(20), 1u);
    memory.write32(kT0Mode, kCue | kCmpe);  // bit 10 clear: EQUF kept
    EXPECT_TRUE(mode(0) & kEquf);
    memory.write32(kT0Mode, kCue | kCmpe | kEquf);  // bit 10 set: EQUF cleared
    EXPECT_FALSE(mode(0) & kEquf);
    EXPECT_EQ(memory.read32(kT0Mode), kCue | kCmpe);
}

TEST_F(GuestMemoryTimers, OverflowCauseAndZretSuppression) {
    memory.write32(kT0Count, 0xFFF0);
    memory.write32(kT0Mode, kCue | kOvfe);
    EXPECT_EQ(memory.advanceTimers(0x20), 1u);  // 16 ticks reach the wrap
    EXPECT_TRUE(mode(0) & kOvff);
    EXPECT_EQ(memory.read32(kT0Count), 0u);

    // With ZRET and a compare nearer than the wrap, the count never overflows.
    memory.write32(0x10000820, 0x100);
    memory.write32(kT1Mode, kCue | kOvfe | kZret);
    // 70,000 ticks would be enough to wrap, but the count restarts at 0x100 each time. Timer 0 is
    // still running and does wrap, yet it stays silent because its overflow flag was not cleared.
    EXPECT_EQ(memory.advanceTimers(140000), 0u);
    EXPECT_FALSE(mode(1) & kOvff);
}

TEST_F(GuestMemoryTimers, SlowClockGathersFractionsInTheRemainder) {
    // Horizontal-blank clock: one tick takes about 18,743.6 cycles.
    memory.write32(0x10001820, 1);
    memory.write32(kT3Mode, kCue | kCmpe | 3);
    // The three advances add up to 18,744 cycles, just past one tick, while the first two reach
    // only 18,743. Losing the fraction between calls would delay the interrupt.
    EXPECT_EQ(memory.advanceTimers(1), 0u);
    EXPECT_EQ(memory.advanceTimers(18742), 0u);
    EXPECT_EQ(memory.read32(0x10001800), 0u);
    EXPECT_EQ(memory.advanceTimers(1), 8u);
    EXPECT_EQ(memory.read32(0x10001800), 1u);
}

TEST_F(GuestMemoryTimers, LongAdvancesSplitIntoWholeSeconds) {
    memory.write32(kT2Count, 0);
    memory.write32(0x10001010, kCue | kOvfe | 2);  // 576,000 ticks a second
    // At 576,000 ticks a second the extra 512 cycles make one tick. The count wraps 17 times, but
    // a single interrupt is reported.
    EXPECT_EQ(memory.advanceTimers(2 * kEeCyclesPerSecond + 512), 4u);
    EXPECT_EQ(memory.read32(kT2Count), (2u * 576000u + 1u) % 65536u);
    EXPECT_EQ(memory.advanceTimers(0), 0u);
}

TEST_F(GuestMemoryTimers, CyclesToNextInterrupt) {
    // All ones means that no interrupt is due.
    EXPECT_EQ(memory.cyclesToNextTimerInterrupt(), ~0ull);
    memory.write32(kT0Comp, 1000);
    memory.write32(kT0Mode, kCue | kCmpe);
    EXPECT_EQ(memory.cyclesToNextTimerInterrupt(), 2000u);
    memory.advanceTimers(1);  // half a tick in the remainder
    EXPECT_EQ(memory.cyclesToNextTimerInterrupt(), 1999u);
    memory.advanceTimers(1999);  // compare reached: EQUF set, nothing left
    EXPECT_EQ(memory.cyclesToNextTimerInterrupt(), ~0ull);

    // Overflow nearer than compare on another timer.
    memory.write32(0x10000800, 0xFFFE);
    memory.write32(0x10000820, 0x10);
    memory.write32(kT1Mode, kCue | kCmpe | kOvfe);
    // The wrap is 2 ticks away, or 4 cycles, while compare is 18 ticks away; the nearest event
    // wins.
    EXPECT_EQ(memory.cyclesToNextTimerInterrupt(), 4u);
    // ZRET: the overflow is not an event while compare comes first.
    memory.write32(0x10000800, 0);
    memory.write32(kT1Mode, kCue | kOvfe | kZret);
    EXPECT_EQ(memory.cyclesToNextTimerInterrupt(), ~0ull);
}

TEST_F(GuestMemoryTimers, RegistersLiveInTheTimersNotTheMap) {
    memory.write32(kT0Hold, 0x12345);
    // The hold register keeps 16 bits, so 0x12345 reads back as 0x2345.
    EXPECT_EQ(memory.read32(kT0Hold), 0x2345u);
    EXPECT_EQ(memory.ioRegisters.count(kT0Hold), 0u);
    memory.write32(0x10001030, 7);  // T2 has no HOLD: plain storage
    EXPECT_EQ(memory.ioRegisters.at(0x10001030), 7u);
    memory.write32(kT0Mode, 0xFFFFFFFF);
    // Writing ones to the two flag bits clears them, so only the ten control bits read back.
    EXPECT_EQ(memory.read32(kT0Mode), 0x3FFu);
    memory.resetTimers();
    EXPECT_EQ(memory.read32(kT0Mode), 0u);
}

// One cycle is half a tick at this clock, which leaves a remainder to observe. It has to go when
// the count or clock changes, because it was measured against the old ones.
TEST_F(GuestMemoryTimers, CountAndClockChangesDropTheRemainder) {
    memory.write32(kT0Mode, kCue);
    memory.advanceTimers(1);
    EXPECT_NE(memory.eeTimers.timer(0).remainder, 0u);
    memory.write32(kT0Mode, kCue | kCmpe);  // neither CLKS nor CUE changed
    EXPECT_NE(memory.eeTimers.timer(0).remainder, 0u);
    memory.write32(kT0Mode, kCue | 1);
    EXPECT_EQ(memory.eeTimers.timer(0).remainder, 0u);
    memory.advanceTimers(1);
    memory.write32(kT0Count, 5);
    EXPECT_EQ(memory.eeTimers.timer(0).remainder, 0u);
}

TEST_F(GuestMemoryTimers, AdvanceClearsTheGifFifoCount) {
    memory.advanceTimers(1);
    EXPECT_EQ(memory.ioRegisters.count(io_reg::kGifStat), 0u);  // not created
    // Bits 24 to 28 hold the FIFO count; the low bits are set to show that they survive.
    memory.ioRegisters[io_reg::kGifStat] = 0x1F000F0F;
    memory.advanceTimers(1);
    EXPECT_EQ(memory.ioRegisters.at(io_reg::kGifStat), 0x00000F0Fu);
}

}  // namespace
