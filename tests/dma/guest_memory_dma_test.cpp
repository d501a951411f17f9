/*
 * Drives the DMA channels through their registers and checks which bytes reach the GIF, in which
 * order, and what state the channel is left in. Tags and data are written at guest addresses, and
 * a write with STR set to a channel's control register runs the transfer at once, so the addresses
 * and counts must be written before it. The fixture's queue collects the packets, and each data
 * block has its own letter, so a short string shows the path a chain took. Some tests call
 * walkSourceChain or DmaPath directly to see results the registers do not show.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "vif/gif_packet_queue.h"
#include "dma/chain_walk.h"
#include "runtime/guest_memory.h"
#include "tests/dma/graphics_path_fixture.h"
#include "dma/path.h"

namespace {

enum : uint32_t { kRefe = 0, kCnt = 1, kNext = 2, kRef = 3, kRefs = 4, kCall = 5, kRet = 6, kEnd = 7 };

constexpr uint32_t kChainMode = 1u << 2;
constexpr uint32_t kStr = 1u << 8;

// Each test gets fresh memory and an empty packet list from the base fixture. Tests that start a
// second transfer clear `packets` themselves.
class GuestMemoryDma : public vektest::GraphicsPathTest {
protected:
    // Writes a source-chain tag at a guest address (RDRAM or scratchpad).
    void tag(uint32_t at, uint32_t qwc, uint32_t id, uint32_t address = 0, bool irq = false,
             uint64_t upper = 0) {
        // A CNT tag of one quadword with IRQ set, for example, becomes 0x90000001: the count, 1
        // shifted to bit 28, and bit 31. `upper` is the tag's second half, which is sent only when
        // a VIF channel has TTE set.
        const uint64_t word = qwc | (uint64_t{id} << 28) | (uint64_t{irq} << 31) | (uint64_t{address} << 32);
        memory.write64(at, word);
        memory.write64(at + 8, upper);
    }
    // Fills qwc quadwords at a guest address with the byte fill.
    void data(uint32_t at, uint32_t qwc, uint8_t fill) {
        for (uint32_t i = 0; i < qwc * 16; ++i) memory.write8(at + i, fill);
    }
    void startChain(uint32_t channel, uint32_t tadr, uint32_t extra = 0) {
        // TADR has to be in place first, because the control write below starts the walk.
        memory.writeIORegister(channel + io_reg::kDmaTadr, tadr);
        memory.writeIORegister(channel, kStr | kChainMode | extra);
    }
    // The bytes handed to the GIF, as one fill byte per quadword.
    std::string quadwordFills() const {
        std::string fills;
        for (const auto& packet : packets) {
            // Only the first byte of each quadword is looked at, which is enough because data()
            // fills whole quadwords. Packets are joined together, so a test that cares how many
            // there were must check `packets` itself.
            for (size_t i = 0; i < packet.size(); i += 16) fills += static_cast<char>(packet[i]);
        }
        return fills;
    }
};

TEST_F(GuestMemoryDma, CntThenEndGathersBothAndEndsTheChannel) {
    // The 2 quadwords end at 0x1030, where the walk expects the next tag. The 0x1111 must not show
    // up in the output: 48 bytes are the 3 data quadwords and nothing else.
    tag(0x1000, 2, kCnt, 0, false, 0x1111);
    data(0x1010, 2, 'a');
    tag(0x1030, 1, kEnd);
    data(0x1040, 1, 'b');
    startChain(io_reg::kDmaGif, 0x1000);

    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets[0].size(), 48u);
    EXPECT_EQ(quadwordFills(), "aab");
    EXPECT_EQ(memory.ioRegisters.at(io_reg::kDmaGif + io_reg::kDmaTadr), 0x1030u);
    EXPECT_EQ(memory.ioRegisters.at(io_reg::kDmaGif) & kStr, 0u);
    EXPECT_EQ(memory.ioRegisters.at(io_reg::kDmaGif) >> 16, 0x7000u);  // TAG: the end tag's bits 16-31
    EXPECT_EQ(memory.readIORegister(io_reg::kDStat) & 0x4, 0x4u);
    EXPECT_EQ(memory.takePendingInterrupts(), std::vector<uint32_t>{2});
    EXPECT_EQ(memory.gifCopyCount, 1u);
    EXPECT_EQ(memory.dmaStartCount, 1u);
    EXPECT_EQ(memory.ioRegisters.at(io_reg::kGifStat) >> 24, 3u);  // FIFO count of the pending data
}

TEST_F(GuestMemoryDma, CallAndRetReturnAfterTheCallsData) {
    // A CALL's own data follows its tag, so the return address is 0x1000 + 16 + 16 = 0x1020, and
    // 'a' is sent before the jump.
    tag(0x1000, 1, kCall, 0x2000);
    data(0x1010, 1, 'a');
    tag(0x1020, 1, kEnd);
    data(0x1030, 1, 'd');
    tag(0x2000, 1, kRet);
    data(0x2010, 1, 'b');
    startChain(io_reg::kDmaGif, 0x1000);
    EXPECT_EQ(quadwordFills(), "abd");
    // ASR0 still holds the return address after the RET has used it.
    EXPECT_EQ(memory.ioRegisters.at(io_reg::kDmaGif + io_reg::kDmaAsr0), 0x1020u);
    EXPECT_EQ(memory.ioRegisters.at(io_reg::kDmaGif + io_reg::kDmaTadr), 0x1020u);
}

TEST_F(GuestMemoryDma, AThirdNestedCallIsNotPushed) {
    tag(0x1000, 0, kCall, 0x2000);  // pushes 0x1010 into ASR0
    tag(0x1010, 1, kEnd);
    data(0x1020, 1, 'z');
    tag(0x2000, 0, kCall, 0x3000);  // pushes 0x2010 into ASR1
    tag(0x2010, 1, kRet);
    data(0x2020, 1, 'y');
    // The jump to 0x4000 still happens, but its return address 0x3010 is lost, so the RET there
    // goes back to the second call's return address and skips 'n'.
    tag(0x3000, 0, kCall, 0x4000);  // ASP 2: nothing pushed
    tag(0x3010, 1, kRet);
    data(0x3020, 1, 'n');  // never reached
    tag(0x4000, 1, kRet);
    data(0x4010, 1, 'x');
    startChain(io_reg::kDmaGif, 0x1000);
    // 0x4000 returns to ASR1 (0x2010), which returns to ASR0 (0x1010).
    EXPECT_EQ(quadwordFills(), "xyz");
    // Still the second call's address: the third call did not overwrite it with 0x3010.
    EXPECT_EQ(memory.ioRegisters.at(io_reg::kDmaGif + io_reg::kDmaAsr1), 0x2010u);
}

TEST_F(GuestMemoryDma, RetWithEmptyStackEndsAtTheTag) {
    // The tag's data is gathered before the empty stack ends the walk.
    tag(0x1000, 1, kRet);
    data(0x1010, 1, 'r');
    startChain(io_reg::kDmaGif, 0x1000);
    EXPECT_EQ(quadwordFills(), "r");
    EXPECT_EQ(memory.ioRegisters.at(io_reg::kDmaGif + io_reg::kDmaTadr), 0x1000u);
}

TEST_F(GuestMemoryDma, RefsReadDataElsewhereAndContinueAfterTheTag) {
    data(0x8000, 1, 'p');
    data(0x9000, 2, 'q');
    data(0xA000, 1, 's');
    // For REF and REFS the data lies at the tag's address and the next tag is simply 16 bytes on.
    // NEXT does the opposite: its address names the next tag, and any data would follow the tag
    // itself.
    tag(0x1000, 1, kRef, 0x8000);
    tag(0x1010, 2, kRefs, 0x9000);
    tag(0x1020, 0, kNext, 0x1100);
    tag(0x1100, 1, kRefe, 0xA000, false, 0xABCD);
    startChain(io_reg::kDmaGif, 0x1000);
    EXPECT_EQ(quadwordFills(), "pqqs");
    // REFE leaves TADR one tag further on, at 0x1100 + 16, while END and a RET without a caller
    // leave it on their own tag.
    EXPECT_EQ(memory.ioRegisters.at(io_reg::kDmaGif + io_reg::kDmaTadr), 0x1110u);
}

TEST_F(GuestMemoryDma, TieStopsAfterATagWithIrq) {
    tag(0x1000, 1, kCnt, 0, true);
    data(0x1010, 1, 'i');
    tag(0x1020, 1, kEnd);
    data(0x1030, 1, 'e');
    // 0x80 is TIE. The walk sends the flagged tag's data, then stops with TADR on the tag it would
    // have read next.
    startChain(io_reg::kDmaGif, 0x1000, 0x80);
    EXPECT_EQ(quadwordFills(), "i");
    EXPECT_EQ(memory.ioRegisters.at(io_reg::kDmaGif + io_reg::kDmaTadr), 0x1020u);

    packets.clear();
    startChain(io_reg::kDmaGif, 0x1000);  // without TIE the IRQ bit is ignored
    EXPECT_EQ(quadwordFills(), "ie");
}

TEST_F(GuestMemoryDma, ScratchpadChainsAndSourceData) {
    tag(0x70000000, 1, kCnt);
    data(0x70000010, 1, 'k');
    // Both the tags and the data they refer to lie in the scratchpad, so the two kinds of address
    // are checked in one chain.
    tag(0x70000020, 1, kRefe, 0x70000100);
    data(0x70000100, 1, 'm');
    startChain(io_reg::kDmaGif, 0x70000000);
    EXPECT_EQ(quadwordFills(), "km");
}

TEST_F(GuestMemoryDma, TagPayloadOnlyForVifChannels) {
    tag(0x1000, 1, kEnd, 0, false, 0x8877665544332211ull);
    data(0x1010, 1, 'v');
    DmaChainStart start;
    start.channelBase = io_reg::kDmaVif1;
    // 0x40 is TTE. On VIF1 it puts the tag's upper 8 bytes, lowest byte first, ahead of the data:
    // 8 + 16 = 24. The GIF channel walks the same chain with the same control value and gets only
    // the 16 bytes of data.
    start.control = kStr | kChainMode | 0x40;
    start.tagAddress = 0x1000;
    DmaChainResult vif = walkSourceChain(memory, start);
    ASSERT_EQ(vif.bytes.size(), 24u);
    EXPECT_EQ(vif.bytes[0], 0x11);
    EXPECT_EQ(vif.bytes[7], 0x88);
    EXPECT_EQ(vif.bytes[8], 'v');
    start.channelBase = io_reg::kDmaGif;
    EXPECT_EQ(walkSourceChain(memory, start).bytes.size(), 16u);
}

TEST_F(GuestMemoryDma, UnreadableTagsEndTheWalkWhereTheyAre) {
    // A tag is 16 bytes long and only 8 are left before the end at 0x2000000. The data of the tag
    // before it is still sent, and TADR names the tag that could not be read.
    tag(0x1000, 1, kNext, 0x1FFFFF8);  // the next tag would run past RDRAM
    data(0x1010, 1, 'a');
    startChain(io_reg::kDmaGif, 0x1000);
    EXPECT_EQ(quadwordFills(), "a");
    EXPECT_EQ(memory.ioRegisters.at(io_reg::kDmaGif + io_reg::kDmaTadr), 0x1FFFFF8u);

    packets.clear();
    // Drops the first chain's interrupt, so the check at the end sees only the one raised by the
    // empty chain.
    memory.takePendingInterrupts();
    startChain(io_reg::kDmaGif, 0xC0000000);  // TLB miss: nothing gathered, nothing sent
    EXPECT_TRUE(packets.empty());
    // The empty chain still ends its channel and raises its interrupt.
    EXPECT_EQ(memory.ioRegisters.at(io_reg::kDmaGif) & kStr, 0u);
    EXPECT_EQ(memory.takePendingInterrupts(), std::vector<uint32_t>{2});
}

TEST_F(GuestMemoryDma, LoopingChainStopsAtTheByteCap) {
    tag(0x1000, 0xFFFF, kNext, 0x1000);  // gathers about 1 MB per round, forever
    testing::internal::CaptureStderr();
    startChain(io_reg::kDmaGif, 0x1000);
    const std::string report = testing::internal::GetCapturedStderr();
    const size_t perTag = 0xFFFF * 16;
    ASSERT_EQ(packets.size(), 1u);
    // The division rounds down to whole rounds: a block that would pass the cap is left out
    // entirely, not cut short, and what was gathered before it is still sent.
    EXPECT_EQ(packets[0].size(), (GuestMemory::kMaxChainBytes / perTag) * perTag);
    EXPECT_NE(report.find("[dma] ch=1000a000 source chain stopped at tag@1000"), std::string::npos) << report;
    // One line for the whole chain, not one for each round.
    EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), 1);
}

TEST_F(GuestMemoryDma, LoopingEmptyChainStopsAtTheTagLimit) {
    // With no data the byte count never grows, so the byte cap cannot end this loop. The separate
    // limit on tags does, and the flag below tells the two endings apart.
    tag(0x1000, 0, kNext, 0x1000);
    DmaChainStart start;
    start.channelBase = io_reg::kDmaGif;
    start.control = kStr | kChainMode;
    start.tagAddress = 0x1000;
    DmaChainResult walk = walkSourceChain(memory, start);
    EXPECT_EQ(walk.tagsWalked, GuestMemory::kMaxChainTags);
    EXPECT_TRUE(walk.bytes.empty());
    EXPECT_FALSE(walk.stoppedAtByteCap);
}

TEST_F(GuestMemoryDma, NormalTransferUsesMadrAndTheLow16BitsOfQwc) {
    data(0x3000, 2, 'n');
    memory.writeIORegister(io_reg::kDmaGif + io_reg::kDmaMadr, 0x3000);
    // Bit 16 lies outside the count, so 0x10002 moves 2 quadwords.
    memory.writeIORegister(io_reg::kDmaGif + io_reg::kDmaQwc, 0x10002);
    memory.writeIORegister(io_reg::kDmaGif, kStr);
    EXPECT_EQ(quadwordFills(), "nn");
    EXPECT_EQ(memory.takePendingInterrupts(), std::vector<uint32_t>{2});

    packets.clear();
    // Unlike an empty chain, which still raises its interrupt, a normal transfer with nothing to
    // move raises none.
    memory.writeIORegister(io_reg::kDmaGif + io_reg::kDmaQwc, 0);
    memory.writeIORegister(io_reg::kDmaGif, kStr);  // QWC 0: nothing queued, no channel end
    EXPECT_TRUE(packets.empty());
    EXPECT_TRUE(memory.takePendingInterrupts().empty());
}

TEST_F(GuestMemoryDma, DmaeGatesEveryStart) {
    memory.writeIORegister(io_reg::kDmaVif1 + io_reg::kDmaQwc, 1);
    memory.writeIORegister(io_reg::kDCtrl, 0);
    memory.writeIORegister(io_reg::kDmaVif1, kStr);
    EXPECT_EQ(memory.dmaStartCount, 0u);
    EXPECT_TRUE(memory.takePendingInterrupts().empty());
    // The refused start is not held back for later. The channel needs a second STR write, and the
    // count of 1 shows that only that one ran.
    memory.writeIORegister(io_reg::kDCtrl, 1);
    memory.writeIORegister(io_reg::kDmaVif1, kStr);
    EXPECT_EQ(memory.dmaStartCount, 1u);
    EXPECT_EQ(memory.takePendingInterrupts(), std::vector<uint32_t>{1});
}

TEST_F(GuestMemoryDma, VifStartReadsBackFinished) {
    memory.writeIORegister(io_reg::kDmaVif1 + io_reg::kDmaQwc, 1);
    memory.writeIORegister(io_reg::kDmaVif1, kStr);
    // The transfer is over by the time the write returns, so a guest that polls STR finds it clear
    // on its first read.
    EXPECT_EQ(memory.readIORegister(io_reg::kDmaVif1) & kStr, 0u);
    EXPECT_TRUE(memory.pendingTransfers[1].empty());
}

TEST_F(GuestMemoryDma, GifStartWithNothingBoundLeavesTheTransferPending) {
    // With neither a queue nor a sink there is nowhere to send the data, so it waits under channel
    // number 2 and the channel raises no interrupt.
    memory.gifPacketQueue = nullptr;
    memory.writeIORegister(io_reg::kDmaGif + io_reg::kDmaQwc, 1);
    memory.writeIORegister(io_reg::kDmaGif, kStr);
    EXPECT_EQ(memory.pendingTransfers[2].size(), 1u);
    EXPECT_TRUE(memory.takePendingInterrupts().empty());

    std::vector<uint8_t> seen;
    memory.gifPacketSink = [&](const uint8_t* bytes, uint32_t size) { seen.assign(bytes, bytes + size); };
    // Once a sink is bound, the waiting transfer can be delivered without another register write.
    DmaPath(memory).runPendingTransfers();
    EXPECT_EQ(seen.size(), 16u);
}

TEST_F(GuestMemoryDma, AppendQwordsWrapsAtTheEndOfItsMemory) {
    // 0x70003FF0 is the last quadword of the 16 KB scratchpad, so the second quadword comes from
    // its start and not from 0x70004000.
    memory.write8(0x70003FF0, 'e');
    memory.write8(0x70000000, 's');
    std::vector<uint8_t> bytes;
    DmaPath(memory).appendQwords(bytes, 0x70003FF0, 2);
    ASSERT_EQ(bytes.size(), 32u);
    EXPECT_EQ(bytes[0], 'e');
    EXPECT_EQ(bytes[16], 's');
    DmaPath(memory).appendQwords(bytes, 0x1000, 0);
    EXPECT_EQ(bytes.size(), 32u);
    // A direct call throws for an address that cannot be translated, whereas a chain started at
    // the same address just ends with nothing gathered.
    EXPECT_THROW(DmaPath(memory).appendQwords(bytes, 0xC0000000, 1), std::runtime_error);
}

}  // namespace
