/*
 * Drives the sceCd read handlers against a numbered image of 1,000 sectors and checks the bytes in
 * RDRAM, v0, the drive position and the error state together. A good read moves streamingLbn past
 * the run asked for; a failed one answers 0, zero-fills the destination and leaves an error that
 * sceCdGetError reports as -1 until sceCdInit clears it. Buffers are filled with 0xAA beforehand
 * where a test must tell zero-filled from untouched memory. The later tests cover read chains, the
 * fixed answers and the writes of the tray and TOC calls.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "cdvd/cd_read.h"
#include "cdvd/cd_read_fixed.h"
#include "cdvd/cd_sector_source.h"
#include "cdvd/cd_state.h"
#include "tests/cdvd/cd_test_fixture.h"
#include "tests/support/fifo_wait.h"

namespace vektest {
namespace {

using namespace ps2_stubs;

constexpr uint32_t kSector = kCdSectorSize;

class CdReadTest : public CdTest {
protected:
    // The image is configured before sceCdInit, so each test starts with a readable disc and no
    // error. Tests that need another image change the paths afterwards.
    CdReadTest() {
        useNumberedImage();
        call(sceCdInit);
    }
};

TEST_F(CdReadTest, ReadsARunOfImageSectorsIntoRdramAndMovesTheDrive) {
    EXPECT_EQ(call(sceCdRead, {10, 3, kBuffer}), 1);
    EXPECT_TRUE(holdsSectors(kBuffer, 10, 3));
    EXPECT_EQ(state().streamingLbn, 13u);
    EXPECT_EQ(call(sceCdGetReadPos), 13);
    EXPECT_EQ(call(sceCdGetError), 0);
    // The segment bits of the buffer are dropped: KSEG1 lands in the same RDRAM.
    EXPECT_EQ(call(sceCdRead, {20, 1, 0xA0200000}), 1);
    EXPECT_TRUE(holdsSectors(0x200000, 20, 1));
}

TEST_F(CdReadTest, ARunMustLieWhollyInsideTheImage) {
    fill(kBuffer, 2 * kSector, 0xAA);
    // The last sector is 999, so 998 + 2 = 1000 just fits and 999 + 2 = 1001 does not. In 32 bits
    // 0xFFFFFFFF + 2 would wrap to 1 and seem to fit.
    EXPECT_TRUE(readCdSectors(state(), 998, 2, at(kBuffer), 2 * kSector));
    EXPECT_TRUE(holdsSectors(kBuffer, 998, 2));

    fill(kBuffer, 2 * kSector, 0xAA);
    EXPECT_FALSE(readCdSectors(state(), 999, 2, at(kBuffer), 2 * kSector));
    EXPECT_TRUE(state().lastError);
    EXPECT_TRUE(allBytes(kBuffer, 2 * kSector, 0xAA)) << "the sector source wrote into a refused run";
    EXPECT_FALSE(readCdSectors(state(), 0xFFFFFFFF, 2, at(kBuffer), 2 * kSector));  // no 32-bit wrap
    EXPECT_EQ(call(sceCdGetError), -1);
}

TEST_F(CdReadTest, AReadOfNoSectorsOnlyMovesTheDrive) {
    fill(kBuffer, kSector, 0xAA);
    EXPECT_EQ(call(sceCdRead, {77, 0, kBuffer}), 1);
    EXPECT_EQ(state().streamingLbn, 77u);
    EXPECT_TRUE(allBytes(kBuffer, kSector, 0xAA));
}

TEST_F(CdReadTest, ValuesPassedInAnotherOrderAreRecovered) {
    testing::internal::CaptureStdout();
    // As an LBN, 0x1F00000 is far past the image, so the order a0/a1/a2 is not plausible. Read
    // backwards the values mean 16 sectors from LBN 500 into 0x1F00000, and the drive ends at 500
    // + 16 = 516.
    EXPECT_EQ(call(sceCdRead, {0x1F00000, 16, 500}), 1);
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(holdsSectors(0x1F00000, 500, 16));
    EXPECT_EQ(state().streamingLbn, 516u);
    EXPECT_NE(log.find("[sceCdRead] recovered with alternate args a2/a1/a0 (pc=0x"), std::string::npos) << log;
    EXPECT_NE(log.find("a0=0x1f00000 a1=0x10 a2=0x1f4)"), std::string::npos) << log;
}

TEST_F(CdReadTest, APlausibleRequestThatFailsIsUnresolvedWithoutTryingOtherOrders) {
    // LBN 990 lies in the image but its run passes the end. Read as a2/a1/a0
    // (20 sectors from LBN 0x100 into 990) the values would work: v0 = 0
    // shows that they were not tried.
    const uint32_t buffer = 0x100;
    fill(buffer, 20 * kSector, 0xAA);
    // A marker value: the failed read must leave the drive position as it was.
    state().streamingLbn = 321;
    testing::internal::CaptureStderr();
    EXPECT_EQ(call(sceCdRead, {990, 20, buffer}), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(allBytes(buffer, 20 * kSector, 0x00)) << "the destination is zero-filled";
    EXPECT_EQ(call(sceCdGetError), -1);
    EXPECT_EQ(state().streamingLbn, 321u);
    EXPECT_NE(err.find("[sceCdRead] unresolved request pc=0x0 ra=0x0 a0=0x3de a1=0x14 a2=0x100\n"), std::string::npos)
        << err;
}

TEST_F(CdReadTest, ARunIsCutAtTheEndOfRdram) {
    // From 0x1FFF000 to the end of RDRAM there are 4096 bytes, room for two sectors of 2048. The
    // call still succeeds, and the drive moves by the four sectors asked for: 40 + 4 = 44.
    EXPECT_EQ(call(sceCdRead, {40, 4, 0x1FFF000}), 1);
    EXPECT_TRUE(holdsSectors(0x1FFF000, 40, 2));
    EXPECT_EQ(state().streamingLbn, 44u);
}

TEST_F(CdReadTest, WithoutImageOrLooseFilesEveryReadFailsAndSaysSo) {
    // An empty image path means no image is configured. The message is expected on both rounds,
    // unlike the reports of a missing or truncated image, which come once.
    usePaths(temp.path() / "loose", "");
    for (int i = 0; i < 2; ++i) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(call(sceCdRead, {5, 1, kBuffer}), 0);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("sceCdRead unresolved LBN 0x5 sectors=1 (no mapped file and no configured CD image)\n"),
                  std::string::npos)
            << err;
    }
    EXPECT_EQ(call(sceCdGetError), -1);
    EXPECT_EQ(call(sceCdInit), 1);
    EXPECT_EQ(call(sceCdGetError), 0);
}

// A truncated image is not a success: the missing bytes are not served as
// zeros but answered as a failed read, and reported once.
TEST_F(CdReadTest, AnImageThatEndsBeforeItsCachedSizeGivesTheFailureAnswer) {
    const std::filesystem::path image = useNumberedImage();
    ASSERT_EQ(call(sceCdRead, {0, 1, kBuffer}), 1);  // the size of 1,000 sectors is cached
    // Leaves 500 whole sectors and 100 bytes of sector 500. LBN 600 still passes the check against
    // the cached 1,000 sectors, so the shortage appears only when the file is read.
    std::filesystem::resize_file(image, 500 * kSector + 100);

    for (int i = 0; i < 2; ++i) {
        fill(kBuffer, kSector, 0xAA);
        testing::internal::CaptureStderr();
        EXPECT_EQ(call(sceCdRead, {600, 1, kBuffer}), 0);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(allBytes(kBuffer, kSector, 0x00));
        EXPECT_EQ(call(sceCdGetError), -1);
        EXPECT_EQ(err.find("ends early") != std::string::npos, i == 0) << "read " << i << ": " << err;
    }
    // The partial block at the new end is short too.
    EXPECT_EQ(call(sceCdRead, {500, 1, kBuffer}), 0);
    // Sectors still there read as before.
    EXPECT_EQ(call(sceCdRead, {499, 1, kBuffer}), 1);
    // Sector 499 is the last whole one. It reads correctly even after the failures, so a short
    // image is not given up as a whole.
    EXPECT_TRUE(holdsSectors(kBuffer, 499, 1));
}

TEST_F(CdReadTest, AMissingImageIsReportedOnceAndAnsweredAsAFailedRead) {
    usePaths(temp.path() / "loose", temp.path() / "no-such.iso");
    for (int i = 0; i < 2; ++i) {
        fill(kBuffer, kSector, 0xAA);
        testing::internal::CaptureStderr();
        EXPECT_EQ(call(sceCdRead, {3, 1, kBuffer}), 0);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(allBytes(kBuffer, kSector, 0x00));
        EXPECT_EQ(err.find("cannot be opened") != std::string::npos, i == 0) << err;
    }
}

// Opening a FIFO for reading normally blocks until someone opens it for writing, which would hang
// the game thread. The path has to be recognised as no regular file before such an open.
TEST_F(CdReadTest, AFifoInPlaceOfTheImageIsRefusedWithoutWaitingForAWriter) {
    const std::filesystem::path fifo = temp.path() / "fifo.iso";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    usePaths(temp.path() / "loose", fifo);
    // Starts at a value the refused read does not give, so the 0 checked below must come from the
    // call.
    int32_t answer = -1;
    std::string err;
    EXPECT_TRUE(endsWithoutAWriter(fifo, [&] {
        testing::internal::CaptureStderr();
        answer = call(sceCdRead, {3, 1, kBuffer});
        err = testing::internal::GetCapturedStderr();
    }));
    EXPECT_EQ(answer, 0);
    EXPECT_NE(err.find("cannot be opened (it is not a regular file)"), std::string::npos) << err;
}

TEST_F(CdReadTest, AReadChainReadsItsRunsUpToTheTerminator) {
    const uint32_t chain = 0x80000;
    // A chain entry takes 16 bytes: LBN, sector count and buffer address in the first three words.
    // The fourth word is left unset here.
    auto entry = [&](uint32_t i, uint32_t lbn, uint32_t count, uint32_t buffer) {
        guest.write32(chain + 16 * i, lbn);
        guest.write32(chain + 16 * i + 4, count);
        guest.write32(chain + 16 * i + 8, buffer);
    };
    entry(0, 7, 2, kBuffer);
    entry(1, 30, 1, kBuffer + 0x10000);
    // The LBN 0xFFFFFFFF alone ends the chain. The count of 1 and a real buffer are there to show
    // that they are not acted on.
    entry(2, 0xFFFFFFFF, 1, kBuffer + 0x20000);
    fill(kBuffer + 0x20000, kSector, 0xAA);
    EXPECT_EQ(call(sceCdReadChain, {chain, 0}), 1);
    EXPECT_TRUE(holdsSectors(kBuffer, 7, 2));
    EXPECT_TRUE(holdsSectors(kBuffer + 0x10000, 30, 1));
    EXPECT_TRUE(allBytes(kBuffer + 0x20000, kSector, 0xAA));
    // The position follows the last run that was read: 30 + 1.
    EXPECT_EQ(state().streamingLbn, 31u);

    // A first entry of count 0 reads nothing.
    entry(0, 9, 0, kBuffer);
    fill(kBuffer, kSector, 0xAA);
    EXPECT_EQ(call(sceCdReadChain, {chain, 0}), 1);
    EXPECT_TRUE(allBytes(kBuffer, kSector, 0xAA));

    // 64 runs and no terminator: all are read.
    for (uint32_t i = 0; i < 64; ++i) entry(i, 100 + i, 1, kBuffer + i * kSector);
    // Well formed, but one past the 64-entry limit. Its own buffer shows whether the reader went
    // on.
    entry(64, 200, 1, 0x300000);
    fill(0x300000, kSector, 0xAA);
    EXPECT_EQ(call(sceCdReadChain, {chain, 0}), 1);
    EXPECT_TRUE(holdsSectors(kBuffer, 100, 64));
    EXPECT_TRUE(allBytes(0x300000, kSector, 0xAA)) << "a 65th entry was read";

    // A run that fails, or an entry that runs past the end of RDRAM, stops the chain with 0.
    entry(0, 999, 2, kBuffer);
    // Sectors 999 and 1000 are asked for, and the second is past the image.
    EXPECT_EQ(call(sceCdReadChain, {chain, 0}), 0);
    // Only 8 bytes of the 16-byte entry lie below 0x2000000: the LBN and count fit, the buffer
    // address does not.
    EXPECT_EQ(call(sceCdReadChain, {0x1FFFFF8, 0}), 0);
}

TEST_F(CdReadTest, StatusAndModeFollowTheirCalls) {
    state().initialized = false;
    EXPECT_EQ(call(sceCdStatus), 0);
    EXPECT_EQ(call(sceCdInit), 1);
    EXPECT_EQ(call(sceCdStatus), 6);
    EXPECT_EQ(call(sceCdMmode, {2}), 1);
    EXPECT_EQ(state().mode, 2u);
}

// The handlers in the table ignore the disc and return a constant. The marker in the upper 64 bits
// of v0 proves that the whole 128-bit register is written, not just its low half.
TEST_F(CdReadTest, TheFixedAnswersOfTheDrive) {
    const struct {
        GuestFunction handler;
        int32_t v0;
    } answers[] = {
        {sceCdInitEeCB, 1}, {sceCdDiskReady, 2},  {sceCdNcmdDiskReady, 2},       {sceCdGetDiskType, 0x14},
        {sceCdSync, 0},     {sceCdSyncS, 0},      {sceCdCallback, 0},            {sceCdDelayThread, 0},
        {sceCdApplyNCmd, 1}, {sceCdBreak, 1},     {sceCdChangeThreadPriority, 1}, {sceCdPause, 1},
        {sceCdStandby, 1},  {sceCdStop, 1},       {sceCdStream, 1},
    };
    for (const auto& answer : answers) {
        guest.ctx().gpr[kRegV0].u64[1] = 0x1234;
        EXPECT_EQ(call(answer.handler), answer.v0);
        EXPECT_EQ(guest.ctx().gpr[kRegV0].u64[1], 0u) << "the upper half of v0 is cleared";
    }
    // Takes the same LBN, count and buffer arguments as sceCdRead and really reads the sector.
    EXPECT_EQ(call(sceCdReadIOPm, {12, 1, kBuffer}), 1);
    EXPECT_TRUE(holdsSectors(kBuffer, 12, 1));
}

TEST_F(CdReadTest, TrayAndTocWritesStayInsideTheirRegion) {
    // A non-zero word first, so that the 0 read back must have been written through the pointer in
    // a1.
    guest.write32(0x1000, 0xFFFFFFFF);
    EXPECT_EQ(call(sceCdTrayReq, {0, 0x1000}), 1);
    EXPECT_EQ(wordAt(0x1000), 0u);

    fill(0x4000, 1024, 0xAA);
    EXPECT_EQ(call(sceCdGetToc, {0x4000}), 1);
    EXPECT_TRUE(allBytes(0x4000, 1024, 0x00));

    // A TOC that would cross the end of RDRAM is not written at all.
    fill(0x1FFFF00, 0x100, 0xAA);
    EXPECT_EQ(call(sceCdGetToc, {0x1FFFF00}), 1);
    EXPECT_TRUE(allBytes(0x1FFFF00, 0x100, 0xAA));
}

}  // namespace
}  // namespace vektest
