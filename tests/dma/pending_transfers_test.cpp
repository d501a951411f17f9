/*
 * Follows DMA transfers from a channel start, or from a record queued by hand, to what they leave
 * behind: packets sent to the GIF, scratchpad or RDRAM bytes, channel registers, D_STAT and the
 * list of raised interrupts. Guest memory is filled first, then the channel's address and count
 * are set, and the CHCR write comes last because it starts the transfer. The GIF and VIF channels
 * pass through pending lists that one run empties in a fixed channel order, while the scratchpad
 * channels copy directly. PATH3 sending and masking are also tested without DMA.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "vif/guest_pieces.h"
#include "vif/gif_packet_queue.h"
#include "runtime/guest_memory.h"
#include "tests/dma/graphics_path_fixture.h"
#include "dma/path.h"
#include "vif/path.h"

namespace {

enum : uint32_t { kRefe = 0, kCnt = 1, kEnd = 7 };

constexpr uint32_t kStr = 1u << 8;
constexpr uint32_t kChainMode = 1u << 2;
constexpr uint32_t kInterleaveMode = 2u << 2;
constexpr uint32_t kSadr = 0x80;
constexpr uint32_t kDSqwc = 0x1000E030;

class DmaPendingTransfers : public vektest::GraphicsPathTest {
protected:
    // Fills qwc quadwords of RDRAM at an offset, quadword n with the byte fill + n.
    void fill(uint32_t offset, uint32_t qwc, uint8_t fill) {
        for (uint32_t q = 0; q < qwc; ++q) std::memset(memory.rdram + offset + q * 16, fill + q, 16);
    }
    // Writes a 16-byte DMA tag: the count in the low bits, the ID from bit 28, the address in bits
    // 32-63, then the upper eight bytes. For example, qwc 1 with kCnt gives 0x0000000010000001. A
    // qwc above 16 bits would spill into the other fields.
    void tag(uint32_t at, uint32_t qwc, uint32_t id, uint32_t address = 0, uint64_t upper = 0) {
        const uint64_t word = qwc | (uint64_t{id} << 28) | (uint64_t{address} << 32);
        std::memcpy(memory.rdram + at, &word, 8);
        std::memcpy(memory.rdram + at + 8, &upper, 8);
    }
    void startNormal(uint32_t channel, uint32_t madr, uint32_t qwc, uint32_t mode = 0) {
        memory.writeIORegister(channel + io_reg::kDmaMadr, madr);
        memory.writeIORegister(channel + io_reg::kDmaQwc, qwc);
        // CHCR has to be written last: STR starts the channel with the MADR and QWC already in
        // place.
        memory.writeIORegister(channel, kStr | mode);
    }
    // Reads the map itself, since readIORegister on a CHCR clears STR and would hide whether the
    // transfer ended the channel. An absent register is created as 0.
    uint32_t reg(uint32_t address) { return memory.ioRegisters[address]; }
};

TEST_F(DmaPendingTransfers, GifFifoCountIsClampedToSixteenAndKeepsTheOtherBits) {
    memory.ioRegisters[io_reg::kGifStat] = 0x00000F00;
    startNormal(io_reg::kDmaGif, 0x1000, 10);
    // The count sits from bit 24 up: 10 quadwords give 0x0A, and 40 are cut to 16, giving 0x10.
    // The second start replaces the first count instead of adding to it.
    EXPECT_EQ(reg(io_reg::kGifStat), 0x0A000F00u);
    startNormal(io_reg::kDmaGif, 0x1000, 40);
    EXPECT_EQ(reg(io_reg::kGifStat), 0x10000F00u);
}

TEST_F(DmaPendingTransfers, OneRunEndsGifThenVif0ThenVif1) {
    // Placed in the map directly, because a CHCR write would start the channel before the other
    // transfers are queued.
    memory.ioRegisters[io_reg::kDmaVif1] = kStr;
    memory.ioRegisters[io_reg::kDmaVif1 + io_reg::kDmaQwc] = 1;
    memory.ioRegisters[io_reg::kDmaGif + io_reg::kDmaQwc] = 1;
    DmaPath(memory).queueDmaTransfer(io_reg::kDmaVif1, 0x1000, 1);
    DmaPath(memory).queueDmaTransfer(io_reg::kDmaVif0, 0x1000, 1);
    DmaPath(memory).queueDmaTransfer(io_reg::kDmaGif, 0x1000, 1);
    DmaPath(memory).queueDmaTransfer(io_reg::kDmaSprTo, 0x1000, 1);  // not a pending-list channel
    DmaPath(memory).runPendingTransfers();
    // The order is GIF (2), VIF0 (0), VIF1 (1), although VIF1 was queued first. The scratchpad
    // record raises neither interrupt 9 nor D_STAT bit 9.
    EXPECT_EQ(memory.takePendingInterrupts(), (std::vector<uint32_t>{2, 0, 1}));
    EXPECT_EQ(reg(io_reg::kDStat) & 0x3FF, 0x7u);
    EXPECT_EQ(reg(io_reg::kDmaVif1) & kStr, 0u);
    EXPECT_EQ(reg(io_reg::kDmaVif1 + io_reg::kDmaQwc), 0u);
    EXPECT_EQ(reg(io_reg::kDmaGif + io_reg::kDmaQwc), 0u);
    for (const auto& list : memory.pendingTransfers) EXPECT_TRUE(list.empty());
}

TEST_F(DmaPendingTransfers, GifTransferAcrossTheEndOfRdramGoesOutInTwoPieces) {
    fill(GuestMemory::kRdramSize - 16, 1, 'e');
    fill(0, 2, 's');
    startNormal(io_reg::kDmaGif, GuestMemory::kRdramSize - 16, 3);
    ASSERT_EQ(packets.size(), 2u);
    EXPECT_EQ(packets[0].size(), 16u);
    EXPECT_EQ(packets[0][0], 'e');
    ASSERT_EQ(packets[1].size(), 32u);
    EXPECT_EQ(packets[1][0], 's');
    EXPECT_EQ(packets[1][16], 's' + 1);
    EXPECT_EQ(memory.gifCopyCount, 2u);
    EXPECT_EQ(memory.takePendingInterrupts(), std::vector<uint32_t>{2});
}

// A bad record does not stop the list: the GIF record after it is still sent. VIF1, whose sole
// record is bad, still ends and raises its interrupt, so a guest waiting for it is not left
// hanging.
TEST_F(DmaPendingTransfers, RecordsWhoseAddressDoesNotTranslateAreSkipped) {
    fill(0x2000, 1, 'g');
    DmaPath(memory).queueDmaTransfer(io_reg::kDmaGif, 0xC0000000, 4);  // TLB miss
    DmaPath(memory).queueDmaTransfer(io_reg::kDmaGif, 0x2000, 1);
    DmaPath(memory).queueDmaTransfer(io_reg::kDmaVif1, 0xC0000000, 4);
    DmaPath(memory).runPendingTransfers();
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets[0][0], 'g');
    EXPECT_EQ(memory.takePendingInterrupts(), (std::vector<uint32_t>{2, 1}));
}

TEST_F(DmaPendingTransfers, HugeCountsAreCappedAndWrapWithoutOverflow) {
    EXPECT_EQ(dma_pieces::byteLength(0x0FFFFFFF), 0xFFFFFFF0u);
    // 0x10000000 quadwords are 2^32 bytes, one more than 32 bits can hold, so the length is capped
    // where a plain multiplication would wrap to 0.
    EXPECT_EQ(dma_pieces::byteLength(0x10000000), 0xFFFFFFFFu);
    EXPECT_EQ(dma_pieces::byteLength(0xFFFFFFFF), 0xFFFFFFFFu);

    GuestMemory small;
    ASSERT_TRUE(small.initialize(1u << 20));
    installGraphicsPath(small);
    uint64_t total = 0;
    uint32_t pieces = 0;
    bool inside = true;
    dma_pieces::forEachPiece(small, false, 0x10, dma_pieces::byteLength(0x10000000),
                             [&](const uint8_t* host, uint32_t offset, uint32_t length, bool) {
                                 inside = inside && host == small.rdram + offset &&
                                          uint64_t{offset} + length <= small.rdramSize();
                                 total += length;
                                 ++pieces;
                             });
    EXPECT_TRUE(inside);
    EXPECT_EQ(total, 0xFFFFFFFFu - 15);  // the last 15 bytes make no piece
    // The first piece runs from 0x10 to the end of the 1 MB memory and is 0xFFFF0 bytes long. The
    // remaining 0xFFF00000 bytes make 4,095 full passes from offset 0.
    EXPECT_EQ(pieces, 4096u);
}

TEST_F(DmaPendingTransfers, ChainGatheringNothingStillEndsItsChannel) {
    tag(0x1000, 0, kEnd);
    memory.writeIORegister(io_reg::kDmaVif1 + io_reg::kDmaTadr, 0x1000);
    memory.writeIORegister(io_reg::kDmaVif1, kStr | kChainMode);
    EXPECT_EQ(reg(io_reg::kDmaVif1) & kStr, 0u);
    EXPECT_EQ(memory.takePendingInterrupts(), std::vector<uint32_t>{1});
    EXPECT_EQ(reg(io_reg::kDStat) & 0x2, 0x2u);
}

TEST_F(DmaPendingTransfers, FinishedChannelRaisesDStatBit31WhenItsMaskIsSet) {
    memory.writeIORegister(io_reg::kDStat, 1u << (16 + 8));  // toggles the fromSPR mask on
    // Sets status bit 0, whose mask is off, so bit 31 stays clear. Channel 8 below has its mask on
    // and raises it.
    memory.finishDmaChannel(io_reg::kDmaVif0, 0);
    EXPECT_EQ(reg(io_reg::kDStat) >> 31, 0u);
    memory.finishDmaChannel(io_reg::kDmaSprFrom, 8);
    EXPECT_EQ(reg(io_reg::kDStat) >> 31, 1u);
    EXPECT_EQ(memory.takePendingInterrupts(), (std::vector<uint32_t>{0, 8}));
}

TEST_F(DmaPendingTransfers, InterleaveCopiesBlocksAndSkipsBetweenThem) {
    fill(0x4000, 16, 0x40);
    // Copy 4 quadwords, then skip 2. The 10 quadwords therefore come from source positions 0-3,
    // 6-9 and 12-13.
    memory.writeIORegister(kDSqwc, (4u << 16) | 2);
    memory.writeIORegister(io_reg::kDmaSprTo + kSadr, 0x100);
    startNormal(io_reg::kDmaSprTo, 0x4000, 10, kInterleaveMode);
    const uint8_t expected[10] = {0x40, 0x41, 0x42, 0x43, 0x46, 0x47, 0x48, 0x49, 0x4C, 0x4D};
    for (uint32_t q = 0; q < 10; ++q) EXPECT_EQ(memory.scratchpad[0x100 + q * 16], expected[q]) << q;
    EXPECT_EQ(memory.scratchpad[0x100 + 10 * 16], 0);
    // The source address also moves past the skip after the last, short block: 4+2+4+2+2+2 = 16
    // quadwords. The scratchpad address advances by the 10 copied.
    EXPECT_EQ(reg(io_reg::kDmaSprTo + io_reg::kDmaMadr), 0x4000u + 16 * 16);
    EXPECT_EQ(reg(io_reg::kDmaSprTo + kSadr), 0x100u + 10 * 16);
    EXPECT_EQ(reg(io_reg::kDmaSprTo + io_reg::kDmaQwc), 0u);
    EXPECT_EQ(reg(io_reg::kDmaSprTo) & kStr, 0u);
    EXPECT_EQ(memory.takePendingInterrupts(), std::vector<uint32_t>{9});
}

TEST_F(DmaPendingTransfers, NormalScratchpadCopiesWrapTheScratchpadSide) {
    std::memset(memory.scratchpad + 0x3FF0, 'w', 16);
    std::memset(memory.scratchpad, 'x', 16);
    memory.writeIORegister(io_reg::kDmaSprFrom + kSadr, 0x3FF0);
    startNormal(io_reg::kDmaSprFrom, 0x8000, 2);
    EXPECT_EQ(memory.rdram[0x8000], 'w');
    EXPECT_EQ(memory.rdram[0x8010], 'x');
    EXPECT_EQ(reg(io_reg::kDmaSprFrom + io_reg::kDmaMadr), 0x8020u);
    // 0x3FF0 plus 32 bytes is 0x4010, which wraps within the 16 KB scratchpad to 0x0010.
    EXPECT_EQ(reg(io_reg::kDmaSprFrom + kSadr), 0x0010u);
    EXPECT_EQ(memory.takePendingInterrupts(), std::vector<uint32_t>{8});
}

TEST_F(DmaPendingTransfers, ScratchpadCopyPastTheEndOfRdramIsRefused) {
    std::memset(memory.scratchpad, 'z', 32);
    startNormal(io_reg::kDmaSprFrom, GuestMemory::kRdramSize - 16, 2);
    // The first quadword would still fit, but the copy is refused as a whole, so nothing is
    // written.
    EXPECT_EQ(memory.rdram[GuestMemory::kRdramSize - 16], 0);
    EXPECT_NE(reg(io_reg::kDmaSprFrom) & kStr, 0u);  // not ended: STR stays until CHCR is read
    EXPECT_TRUE(memory.takePendingInterrupts().empty());
    EXPECT_EQ(memory.readIORegister(io_reg::kDmaSprFrom) & kStr, 0u);

    startNormal(io_reg::kDmaSprFrom, 0x1000, 1, 1u << 2);  // chain mode is not served
    EXPECT_TRUE(memory.takePendingInterrupts().empty());
}

TEST_F(DmaPendingTransfers, Path3SendsFromGuestMemory) {
    VifPath(memory).sendPath3FromGuest(0x1000, 0);
    EXPECT_TRUE(packets.empty());
    fill(GuestMemory::kRdramSize - 16, 1, 'r');
    fill(0, 1, 'o');
    VifPath(memory).sendPath3FromGuest(GuestMemory::kRdramSize - 16, 2);
    ASSERT_EQ(packets.size(), 2u);  // each piece is flushed on its own
    EXPECT_EQ(packets[0][0], 'r');
    EXPECT_EQ(packets[1][0], 'o');
    EXPECT_EQ(memory.gifCopyCount, 2u);

    memory.gifPacketQueue = nullptr;
    const std::vector<uint8_t> packet(16, 'p');
    VifPath(memory).sendPath3Packet(packet.data(), 16);  // nothing bound: dropped
    EXPECT_EQ(packets.size(), 2u);
}

TEST_F(DmaPendingTransfers, MaskedPath3PacketsWaitAndGoOutFirst) {
    const std::vector<uint8_t> held(16, 'h'), later(16, 'l'), tooShort(15, 's');
    memory.path3Masked = 1;
    VifPath(memory).submitGifPacket(3, held.data(), 16, true, false);
    // Fifteen bytes are less than one quadword, so this packet is dropped instead of being held.
    VifPath(memory).submitGifPacket(3, tooShort.data(), 15, true, false);
    EXPECT_TRUE(packets.empty());
    EXPECT_EQ(memory.heldPath3Packets.size(), 1u);
    memory.path3Masked = 0;
    // Clearing the field directly sends nothing by itself. The next submission sends the held
    // packet first, which keeps the PATH3 order.
    VifPath(memory).submitGifPacket(3, later.data(), 16, true, false);
    ASSERT_EQ(packets.size(), 2u);
    EXPECT_EQ(packets[0][0], 'h');
    EXPECT_EQ(packets[1][0], 'l');
    EXPECT_TRUE(memory.heldPath3Packets.empty());
}

TEST_F(DmaPendingTransfers, Vif1ChainEndingOnRefePrintsTheCutLineOncePerInterval) {
    tag(0x1000, 1, kCnt);
    // The CNT tag's single quadword lies at 0x1010, so the next tag is read from 0x1020. Each tag
    // brings one quadword of data, which makes the 32 bytes in the message; the tags themselves
    // are not counted.
    tag(0x1020, 1, kRefe, 0x3000, 0x1122334455667788ull);
    const auto start = [this] {
        memory.writeIORegister(io_reg::kDmaVif1 + io_reg::kDmaTadr, 0x1000);
        memory.writeIORegister(io_reg::kDmaVif1, kStr | kChainMode);
    };
    testing::internal::CaptureStdout();
    start();
    start();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("[vek-catena] VIF1 drawing chain cut short: 1 of the last 1 chains (1 in all); this one "
                       "from 1000, 2 tags, 32 bytes, stopped on a REFE tag at 1020 (0000300000000001 "
                       "1122334455667788); tags before it: 1000 0000000010000001, 0 0000000000000000, 0 "
                       "0000000000000000\n"),
              std::string::npos)
        << out;
    // Searching from position 1 passes over the prefix at the very start of the output, so a match
    // would mean a second line.
    EXPECT_EQ(out.find("[vek-catena]", 1), std::string::npos);  // the second chain only counts
    EXPECT_EQ(memory.cutChainStats.cutChains, 2u);
    EXPECT_EQ(memory.cutChainStats.chains, 2u);
}

}  // namespace
