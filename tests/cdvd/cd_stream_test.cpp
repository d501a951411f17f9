// The stream model on a counted vsync source: arrivals by rate and buffer,
// whole banks, the end of a loose file, and blocking reads that wait for the
// vertical blank at which their sectors are due.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cdvd/cd_read.h"
#include "cdvd/cd_stream.h"
#include "cdvd/cd_stream_clock.h"
#include "cdvd/loose_file_index.h"
#include "kernel/ee_dispatcher_transfer.h"
#include "movies/hd_film.h"
#include "tests/cdvd/cd_test_fixture.h"

namespace vektest {
namespace {

using namespace ps2_stubs;

constexpr uint32_t kMode = 0x3000;
constexpr uint32_t kErrorWord = 0x3010;
constexpr uint32_t kStart = 100;

// A vsync count set by the test; a wait is held until the test releases it.
class CountedStreamClock final : public CdStreamClock {
public:
    struct Wait {
        uint64_t target;
        int32_t result;
        WaitContinuation continuation;
    };

    uint64_t vsyncCount(PS2Runtime*) override { return now; }
    [[noreturn]] void waitVSync(PS2Runtime*, uint64_t target, int32_t result,
                                WaitContinuation continuation) override {
        waits.push_back(target);
        pending = Wait{target, result, std::move(continuation)};
        throw EeDispatcherTransfer{};
    }

    // The first vertical blank that ends the wait: the count passes the
    // target, v0 gets the field parity, the continuation runs.
    void releaseAtVblank(R5900Context& ctx) {
        now = pending->target + 1;
        resume(ctx, (now & 1) == 0 ? 1 : 0);
    }
    // The wait ended in another way, with result in v0.
    void resume(R5900Context& ctx, int32_t v0) {
        WaitContinuation continuation = std::move(pending->continuation);
        pending.reset();
        ctx.setV0Signed(v0);
        try {
            continuation(ctx);
        } catch (const EeDispatcherTransfer&) {
        }
    }

    uint64_t now = 0;
    std::vector<uint64_t> waits;
    std::optional<Wait> pending;
};

class CdStreamTest : public CdTest {
protected:
    CdStreamTest() {
        useNumberedImage();
        state().streamClock = &clock;
        call(sceCdInit);
    }
    ~CdStreamTest() override { state().streamClock = &schedulerStreamClock(); }

    // Starts the stream at sector with the spindle byte in the read mode.
    void start(uint32_t sector, uint8_t spindle = 4) {
        const uint8_t mode[4] = {0, spindle, 0, 0};
        guest.writeBytes(kMode, mode, sizeof(mode));
        ASSERT_EQ(call(sceCdStStart, {sector, kMode}), 1);
    }
    // sceCdStRead; nullopt when the read blocked.
    std::optional<int32_t> read(uint32_t sectors, uint32_t buffer, uint32_t mode) {
        guest.write32(kErrorWord, 0x12345678);
        try {
            return call(sceCdStRead, {sectors, buffer, mode, kErrorWord});
        } catch (const EeDispatcherTransfer&) {
            return std::nullopt;
        }
    }
    int32_t v0() { return static_cast<int32_t>(guest.ctx().u32(kRegV0)); }
    int32_t errorWord() { return static_cast<int32_t>(wordAt(kErrorWord)); }
    CdStreamState& stream() { return state().stream; }

    CountedStreamClock clock;
};

TEST(CdStreamRateTest, TheSpindleByteChoosesTheRate) {
    const struct {
        std::optional<uint8_t> spindle;
        uint32_t rate;
    } table[] = {
        {std::nullopt, 2700}, {0, 2700}, {1, 2700}, {2, 675},   {3, 1350},  {4, 2700},
        {7, 2700},            {10, 2700}, {11, 1080}, {12, 2700}, {255, 2700},
    };
    for (const auto& row : table) {
        EXPECT_EQ(cdStreamRateForSpindle(row.spindle), row.rate) << (row.spindle ? int(*row.spindle) : -1);
    }
}

TEST_F(CdStreamTest, OneVblankAtTheDefaultRateBringsFortyFiveSectorsAndTwoWholeBanks) {
    start(kStart);
    clock.now = 1;
    EXPECT_EQ(call(sceCdStStat), 32);
    EXPECT_EQ(stream().produced, 45u);
    EXPECT_EQ(stream().rateRemainder, 2700u);

    EXPECT_EQ(read(40, kBuffer, 0), 32);
    EXPECT_TRUE(holdsSectors(kBuffer, kStart, 32));
    EXPECT_EQ(state().streamingLbn, kStart + 32);
    EXPECT_EQ(errorWord(), 0);
}

TEST_F(CdStreamTest, SectorsThatDoNotFitTheBufferAreLostWithTheirFraction) {
    start(kStart);
    clock.now = 2;
    EXPECT_EQ(call(sceCdStStat), 64);
    EXPECT_EQ(stream().produced, 64u);  // 90 arrived, 26 lost
    EXPECT_EQ(stream().rateRemainder, 0u);
}

TEST_F(CdStreamTest, TheSlowestSpindleBringsElevenSectorsAVblank) {
    start(kStart, 2);
    EXPECT_EQ(stream().rate, 675u);
    clock.now = 1;
    EXPECT_EQ(call(sceCdStStat), 0);
    EXPECT_EQ(stream().produced, 11u);
    EXPECT_EQ(stream().rateRemainder, 15'675u);
}

TEST_F(CdStreamTest, ABlockingReadRightAfterTheStartWaitsOneVblankAndTakesAllItAsked) {
    start(kStart);
    EXPECT_FALSE(read(20, kBuffer, 1));
    ASSERT_TRUE(clock.pending);
    EXPECT_EQ(clock.pending->target, 0u);  // woken at the first vblank whose count reaches 1
    EXPECT_EQ(clock.pending->result, -1);
    clock.releaseAtVblank(guest.ctx());
    EXPECT_FALSE(clock.pending);
    EXPECT_EQ(v0(), 20);
    EXPECT_EQ(errorWord(), 0);
    EXPECT_TRUE(holdsSectors(kBuffer, kStart, 20));
}

TEST_F(CdStreamTest, ABlockingReadAtTheSlowestRateTakesWholeBanksAsTheyArrive) {
    start(kStart, 2);
    EXPECT_FALSE(read(40, kBuffer, 1));
    std::vector<uint64_t> delivered;
    while (clock.pending) {
        clock.releaseAtVblank(guest.ctx());
        delivered.push_back(stream().consumed);
    }
    // 16 at vblank 2, 16 at vblank 3; at vblank 4 only 13 are buffered, less
    // than a bank, so it waits again and takes the last 8 at vblank 5.
    EXPECT_EQ(clock.waits, (std::vector<uint64_t>{1, 2, 3, 4}));
    EXPECT_EQ(delivered, (std::vector<uint64_t>{16, 32, 32, 40}));
    EXPECT_EQ(v0(), 40);
    EXPECT_EQ(errorWord(), 0);
    EXPECT_TRUE(holdsSectors(kBuffer, kStart, 40));
}

TEST_F(CdStreamTest, AResumedReadGoesOnFromWhereTheStreamIsNow) {
    start(kStart);
    EXPECT_FALSE(read(16, kBuffer, 1));
    EXPECT_EQ(call(sceCdStSeek, {500}), 1);
    clock.releaseAtVblank(guest.ctx());
    EXPECT_EQ(v0(), 16);
    EXPECT_TRUE(holdsSectors(kBuffer, 500, 16));
}

TEST_F(CdStreamTest, AWaitEndedOtherwiseEndsTheReadWithItsResult) {
    start(kStart);
    fill(kBuffer, kCdSectorSize, 0xAA);
    EXPECT_FALSE(read(16, kBuffer, 1));
    clock.now = 1;
    clock.resume(guest.ctx(), -418);
    EXPECT_EQ(v0(), -418);
    EXPECT_TRUE(allBytes(kBuffer, kCdSectorSize, 0xAA));
    EXPECT_EQ(stream().consumed, 0u);
}

TEST_F(CdStreamTest, TheEndOfALooseFileBoundsTheStream) {
    std::string bytes;
    for (uint32_t i = 0; i < 21 * kCdSectorSize; ++i) bytes.push_back(static_cast<char>(i / kCdSectorSize + 1));
    const std::string path = temp.write("loose/stream.bin", bytes).string();
    const CdRegisteredFile* file = registerLooseFile(state(), "cd-stream-test/stream.bin", path, bytes.size());
    ASSERT_NE(file, nullptr);

    start(file->baseLbn + 16);
    EXPECT_EQ(state().endLbn, file->baseLbn + 21);
    clock.now = 1;
    EXPECT_EQ(stream().produced, 0u);
    EXPECT_EQ(call(sceCdStStat), 0);  // 5 buffered: less than a bank
    EXPECT_EQ(stream().produced, 5u);
    // All that is left to the end is taken, although it is less than a bank.
    EXPECT_EQ(read(16, kBuffer, 0), 5);
    EXPECT_TRUE(allBytes(kBuffer, kCdSectorSize, 17));
    EXPECT_TRUE(allBytes(kBuffer + 4 * kCdSectorSize, kCdSectorSize, 21));
    EXPECT_EQ(state().streamingLbn, state().endLbn);

    // At the end, neither kind of read takes anything, and neither waits.
    clock.now = 5;
    EXPECT_EQ(read(16, kBuffer, 0), 0);
    EXPECT_EQ(read(16, kBuffer, 1), 0);
    EXPECT_FALSE(clock.pending);
    EXPECT_EQ(errorWord(), 0);
}

TEST_F(CdStreamTest, InitChecksItsSizesAndSetsTheBank) {
    EXPECT_EQ(call(sceCdStInit, {16, 32, 0x1000}), 0);
    EXPECT_EQ(stream().bufferSectors, 64u);
    EXPECT_EQ(call(sceCdStInit, {0, 0, 0x1000}), 0);
    EXPECT_EQ(call(sceCdStInit, {64, 16, 0}), 0);
    EXPECT_EQ(stream().sectorsPerBank, 16u);

    EXPECT_EQ(call(sceCdStInit, {100, 3, 0x1000}), 1);
    EXPECT_EQ(stream().bufferSectors, 100u);
    EXPECT_EQ(stream().sectorsPerBank, 33u);
    EXPECT_EQ(call(sceCdStInit, {4, 4, 0x1000}), 1);
    EXPECT_EQ(stream().sectorsPerBank, 1u);
}

TEST_F(CdStreamTest, ReadsOfNothingOrOfAStoppedStreamAnswerZeroAtOnce) {
    start(kStart);
    clock.now = 3;
    EXPECT_EQ(read(0, kBuffer, 1), 0);
    EXPECT_EQ(errorWord(), 0);
    EXPECT_EQ(call(sceCdStStop), 1);
    EXPECT_EQ(read(16, kBuffer, 1), 0);
    EXPECT_EQ(read(16, kBuffer, 0), 0);
    EXPECT_EQ(errorWord(), 0);
    EXPECT_FALSE(clock.pending);
}

TEST_F(CdStreamTest, NothingArrivesWhilePaused) {
    start(kStart);
    clock.now = 1;
    EXPECT_EQ(call(sceCdStPause), 1);
    EXPECT_EQ(stream().produced, 45u);  // what arrived before the pause is let in
    clock.now = 4;
    EXPECT_EQ(call(sceCdStStat), 32);
    EXPECT_EQ(stream().produced, 45u);
    EXPECT_EQ(call(sceCdStResume), 1);
    EXPECT_EQ(call(sceCdStStat), 32);  // the clock restarts at the resume
    clock.now = 5;
    EXPECT_EQ(call(sceCdStStat), 64);
}

TEST_F(CdStreamTest, AReadStopsAtTheEndOfRdramWithAnError) {
    start(kStart);
    clock.now = 1;
    EXPECT_EQ(read(2, 0x1FFF800, 1), 1);
    EXPECT_EQ(errorWord(), -1);
    EXPECT_EQ(call(sceCdGetError), -1);
    EXPECT_TRUE(holdsSectors(0x1FFF800, kStart, 1));
}

TEST_F(CdStreamTest, SeeksEmptyTheBufferAndTheForwardSeekIsNotedForTheFilm) {
    start(kStart);
    EXPECT_EQ(HdFilm::lastStreamSector(), kStart);
    clock.now = 1;
    call(sceCdStStat);
    EXPECT_EQ(call(sceCdStSeekF, {321}), 1);
    EXPECT_EQ(HdFilm::lastStreamSector(), 321u);
    EXPECT_EQ(state().streamingLbn, 321u);
    EXPECT_EQ(state().endLbn, kCdNoEndLbn);
    EXPECT_EQ(stream().buffered(), 0u);
    EXPECT_TRUE(stream().active);
    EXPECT_EQ(call(sceCdSeek, {400}), 1);
    EXPECT_EQ(HdFilm::lastStreamSector(), 321u);
    EXPECT_EQ(call(sceCdStStat), 0);
    clock.now = 2;
    EXPECT_EQ(call(sceCdStStat), 32);
}

TEST_F(CdStreamTest, TheVsyncOfNSectorsCountsTheCarriedFraction) {
    start(kStart);
    EXPECT_EQ(cdStreamVsyncForSectors(state(), 0, 7), 7u);
    EXPECT_EQ(cdStreamVsyncForSectors(state(), 45, 7), 8u);
    EXPECT_EQ(cdStreamVsyncForSectors(state(), 46, 7), 9u);
    stream().rateRemainder = 59'999;  // almost one more sector carried
    EXPECT_EQ(cdStreamVsyncForSectors(state(), 46, 7), 8u);
    EXPECT_EQ(cdStreamVsyncForSectors(state(), 1, 7), 8u);  // at least one vblank
}

}  // namespace
}  // namespace vektest
