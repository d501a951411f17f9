/*
 * Checks the front end's history, a ring of entries for register writes, GIF tags, draws,
 * transfers and presented frames, along with the state snapshot and the statistics line. The tests
 * write registers or parse a packet, then compare copyHistory with the expected order, numbering
 * and captured state. Recording has to be resumed first, because a new front end starts paused.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "gs/front_end.h"
#include "runtime/guest_memory.h"
#include "tests/gs/front_end_test_support.h"

namespace {

class HistoryTest : public RecordingFrontEndTest {
protected:
    // Resumes recording for the tests below; without this their histories would stay empty.
    HistoryTest() { gs->setHistoryPaused(false); }
};

TEST_F(HistoryTest, StartsPausedAndRecordsNothingWhilePaused) {
    GSFrontEnd fresh(std::make_unique<RecordingBackend>());
    EXPECT_TRUE(fresh.isHistoryPaused());
    fresh.writeRegisterLocked(kGsRegFrame1, 1);
    EXPECT_TRUE(fresh.copyHistory().empty());

    write(kGsRegFrame1, 1);
    gs->setHistoryPaused(true);
    write(kGsRegFrame1, 2);
    gs->setHistoryPaused(false);
    write(kGsRegFrame1, 3);
    const std::vector<GSHistoryEntry> entries = gs->copyHistory();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[1].sequence, 2u);  // the paused write took no number
    EXPECT_EQ(entries[1].value, 3u);
}

// Numbering starts at 1 while the values start at 0. Of 600 writes the oldest 88 are dropped, so
// the first entry left is number 89 with value 88. Clearing restarts the numbers but does not
// pause.
TEST_F(HistoryTest, RingKeepsTheLast512) {
    for (int i = 0; i < 600; ++i) write(kGsRegFrame1, uint64_t(i));
    const std::vector<GSHistoryEntry> entries = gs->copyHistory();
    ASSERT_EQ(entries.size(), 512u);
    EXPECT_EQ(entries.front().sequence, 89u);
    EXPECT_EQ(entries.front().value, 88u);
    EXPECT_EQ(entries.back().sequence, 600u);

    gs->clearHistory();
    EXPECT_TRUE(gs->copyHistory().empty());
    EXPECT_FALSE(gs->isHistoryPaused());
    write(kGsRegFrame1, 1);
    EXPECT_EQ(gs->copyHistory().front().sequence, 1u);
}

TEST_F(HistoryTest, OnlyListedRegistersAreRecordedWithTheStateBeforeTheWrite) {
    write(kGsRegTex1_1, 5);
    write(kGsRegRgbaq, 5);
    write(kGsRegFog, 5);
    EXPECT_TRUE(gs->copyHistory().empty());

    write(kGsRegFrame1, 0x10);
    write(kGsRegFrame1, 0x20);
    GifPacket pre;
    // A tag with no loops but with PRE set and PRIM 6. It leaves two entries: the tag itself, with
    // the packet's 16 bytes, and then the PRIM write it causes.
    pre.tag(0, 0, 1, 0xE, false, true, 0x6);
    gs->parseGifPacket(pre.data(), pre.size());
    const std::vector<GSHistoryEntry> entries = gs->copyHistory();
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].kind, kGsHistoryRegisterWrite);
    EXPECT_EQ(entries[0].fbp, 0u);
    EXPECT_EQ(entries[1].fbp, 0x10u);  // before the second write
    EXPECT_EQ(entries[1].value, 0x20u);
    EXPECT_EQ(entries[2].kind, kGsHistoryGifTag);
    EXPECT_EQ(entries[2].packetSize, 16u);
    EXPECT_EQ(entries[2].nreg, 1);
    EXPECT_EQ(entries[3].kind, kGsHistoryRegisterWrite);
    EXPECT_EQ(entries[3].reg, kGsRegPrim);
    EXPECT_EQ(entries[3].value, 6u);
}

// A frame number goes up by one when the vsync count differs from that of the previous entry,
// whatever the distance: 1000, 1000, 1001, 1005 give frames 0, 0, 1, 2. Without a bound counter
// both fields stay 0.
TEST_F(HistoryTest, FramesCountVsyncChangesFromTheFirstEntry) {
    vsync.store(1000);
    write(kGsRegFrame1, 1);
    write(kGsRegFrame1, 2);
    vsync.store(1001);
    write(kGsRegFrame1, 3);
    vsync.store(1005);
    write(kGsRegFrame1, 4);
    std::vector<uint32_t> frames;
    for (const GSHistoryEntry& entry : gs->copyHistory()) frames.push_back(entry.frame);
    EXPECT_EQ(frames, (std::vector<uint32_t>{0, 0, 1, 2}));
    EXPECT_EQ(gs->copyHistory().back().vsync, 1005u);

    GSFrontEnd unbound(std::make_unique<RecordingBackend>());
    unbound.setHistoryPaused(false);
    unbound.writeRegisterLocked(kGsRegFrame1, 1);
    EXPECT_EQ(unbound.copyHistory().front().vsync, 0u);
    EXPECT_EQ(unbound.copyHistory().front().frame, 0u);
}

TEST_F(HistoryTest, DrawTransferAndPresentEntries) {
    gs->clearHistory();
    write(kGsRegPrim, 6);
    write(kGsRegRgbaq, 0x20000000);
    // The first corner has the larger x and z but the smaller y and alpha, so the ranges checked
    // below cannot come from simply taking the vertices in order.
    write(kGsRegXyz2, xyz(30, 5, 100));
    write(kGsRegRgbaq, 0x90000000);
    write(kGsRegXyz2, xyz(10, 40, 7));
    write(kGsRegTrxdir, 0);

    backend->captureImage.pixels.assign(GSDisplayImage::kStrideBytes * 2, 0);
    backend->captureImage.width = 2;
    backend->captureImage.height = 2;
    backend->captureImage.displayFbp = 9;
    gs->presentFrame();

    const std::vector<GSHistoryEntry> entries = gs->copyHistory();
    // The five entries are the PRIM write, the draw, the transfer, the TRXDIR write and the
    // present. RGBAQ and XYZ2 writes add none of their own, and the transfer comes before the
    // write that started it.
    ASSERT_EQ(entries.size(), 5u);
    const GSHistoryEntry& draw = entries[1];
    EXPECT_EQ(draw.kind, kGsHistoryDraw);
    EXPECT_EQ(draw.vertexCount, 2u);
    EXPECT_EQ((std::vector<float>{draw.xMin, draw.xMax, draw.yMin, draw.yMax}), (std::vector<float>{10, 30, 5, 40}));
    EXPECT_EQ(draw.zMin, 7.0);
    EXPECT_EQ(draw.zMax, 100.0);
    EXPECT_EQ(draw.alphaMin, 0x20);
    EXPECT_EQ(draw.alphaMax, 0x90);
    EXPECT_EQ(entries[2].kind, kGsHistoryTransfer);
    EXPECT_EQ(entries[3].kind, kGsHistoryRegisterWrite);
    EXPECT_EQ(entries[3].reg, kGsRegTrxdir);
    EXPECT_EQ(entries[4].kind, kGsHistoryPresent);
    EXPECT_EQ(entries[4].sourceA, 9u);
    EXPECT_EQ(entries[4].width, 2u);
}

TEST_F(HistoryTest, SnapshotCopiesTheDrawingStateAndThePicture) {
    write(kGsRegFrame2, 0x42);
    // Bit 9 of PRIM selects the second context, which is index 1 in the snapshot.
    write(kGsRegPrim, 3 | (1 << 9));
    write(kGsRegTexa, 0x12 | (1 << 15) | (uint64_t(0x34) << 32));
    write(kGsRegTrxpos, 1 | (uint64_t(2) << 16) | (uint64_t(3) << 32) | (uint64_t(4) << 48));
    const GSDrawStateSnapshot snapshot = gs->snapshotDrawState();
    EXPECT_EQ(snapshot.contexts[1].fbp, 0x42u);
    EXPECT_EQ(snapshot.prim.ctxt, 1);
    EXPECT_EQ((std::vector<uint32_t>{snapshot.texa.ta0, snapshot.texa.aem, snapshot.texa.ta1}),
              (std::vector<uint32_t>{0x12, 1, 0x34}));
    EXPECT_EQ(snapshot.trxpos, 0x0004000300020001ull);
    // TRXDIR was not written in this test, so 3 is the initial direction. Likewise no frame was
    // presented, so there is no valid picture.
    EXPECT_EQ(snapshot.transferDirection, 3u);
    EXPECT_EQ(snapshot.pictureValid, 0);
}

TEST_F(HistoryTest, StatisticsPrintOnlyTheStreamLineWithoutDrawStatistics) {
    write(kGsRegPrim, 0);
    write(kGsRegXyz2, xyz(1, 1));
    testing::internal::CaptureStdout();
    gs->printStatistics();
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed.rfind("[vek] GS: tag GIF ", 0), 0u) << printed;
    EXPECT_EQ(printed.find("disegni"), std::string::npos) << printed;
}

}  // namespace
