/*
 * Runs hand-built GIF chains through gifNativePath3 and gifNativePath2, which pass a chain's data
 * straight to the GS front end. The fixture joins guest memory, a packet queue and a front end
 * whose backend records the transfers it receives. Each test writes DMA and GIF tags into RDRAM,
 * calls one path, and then checks its result along with channel registers, interrupts or recorded
 * transfers. A path that returns false must have changed nothing, so the refusal test also checks
 * that counters and registers were left alone.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "vif/gif_packet_queue.h"
#include "gs/front_end.h"
#include "runtime/guest_memory.h"
#include "tests/gs/front_end_test_support.h"
#include "dma/path.h"

namespace {

enum : uint32_t { kRefe = 0, kCnt = 1, kRef = 3, kEnd = 7 };

// Bit 8 is STR and bit 2 selects chain mode. OR-ing in 0x40 adds TTE, giving 0x144.
constexpr uint32_t kChainStart = 0x104;  // STR, chain mode
constexpr uint32_t kTie = 0x80;
constexpr uint32_t kChain = 0x1000;
constexpr uint32_t kImage = 0x8000;

// Members are destroyed in reverse order, so the front end goes before the queue and the memory it
// is attached to. It owns the backend, and `backend` is only a borrowed pointer, valid as long as
// `gs` lives.
class GifNativePaths : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(memory.initialize(GuestMemory::kRdramSize));
        auto owned = std::make_unique<RecordingBackend>();
        // The pointer must be taken before the move below, which leaves `owned` empty.
        backend = owned.get();
        gs = std::make_unique<GSFrontEnd>(std::move(owned));
        gs->attach(memory.gsMemory, GuestMemory::kGsMemorySize, &memory.gsPrivileged);
        queue.sink = [this](const uint8_t* bytes, uint32_t size) { gs->parseGifPacket(bytes, size); };
        memory.gifPacketQueue = &queue;
    }
    void qword(uint32_t at, uint64_t low, uint64_t high) {
        // The address is used as a plain offset into RDRAM with no translation or bounds check, so
        // `at` + 16 must stay inside it.
        std::memcpy(memory.rdram + at, &low, 8);
        std::memcpy(memory.rdram + at + 8, &high, 8);
    }
    void dmaTag(uint32_t at, uint32_t qwc, uint32_t id, uint32_t address = 0) {
        // QWC sits in the low bits, the id from bit 28 and the address in the upper word: 8, kRef
        // and 0x8000 make 0x0000800030000008. Nothing is masked, so an id above 7 would spill into
        // the IRQ bit.
        qword(at, qwc | (uint64_t{id} << 28) | (uint64_t{address} << 32), 0);
    }
    // CNT(5, set-up) + CNT(1, IMAGE tag of n) at kChain; the caller adds the data tag at +128.
    void imageUpload(uint32_t n) {
        // The first tag and its 5 quadwords fill 96 bytes, and the second tag with its one
        // quadword another 32, which is why the caller's data tag belongs at +128.
        dmaTag(kChain, 5, kCnt);
        qword(kChain + 16, 4 | (uint64_t{1} << 60), 0xE);  // PACKED, NLOOP 4, NREG 1, A+D
        qword(kChain + 32, 0x0001000000000000ull, 0x50);   // BITBLTBUF
        qword(kChain + 48, 0, 0x51);                        // TRXPOS
        // 16 x 2 pixels of 4 bytes are 128 bytes, exactly the 8 quadwords of an upload with n = 8.
        qword(kChain + 64, (uint64_t{2} << 32) | 16, 0x52); // TRXREG 16 x 2
        qword(kChain + 80, 0, 0x53);                        // TRXDIR host to local
        dmaTag(kChain + 96, 1, kCnt);
        qword(kChain + 112, n | (uint64_t{2} << 58), 0);    // IMAGE, NLOOP n
        // Counting bytes, unlike a constant fill, would show an image read from the wrong offset.
        for (uint32_t i = 0; i < n * 16; ++i) memory.rdram[kImage + i] = static_cast<uint8_t>(i);
    }
    // Indexing adds a zero entry for a register that was never written, so a test that asks
    // whether one was written must use count() instead.
    uint32_t reg(uint32_t address) { return memory.ioRegisters[address]; }

    GuestMemory memory;
    GifPacketQueue queue;
    RecordingBackend* backend = nullptr;
    std::unique_ptr<GSFrontEnd> gs;
};

TEST_F(GifNativePaths, ImageChainWithRefGoesStraightToTheFrontEnd) {
    imageUpload(8);
    dmaTag(kChain + 128, 8, kRef, kImage);
    dmaTag(kChain + 144, 0, kRefe);
    ASSERT_TRUE(DmaPath(memory).gifNativePath3(*gs, kChain, kChainStart | 0x40));
    ASSERT_EQ(backend->transfers.size(), 1u);
    ASSERT_EQ(backend->transferBytes.size(), 128u);
    EXPECT_EQ(std::memcmp(backend->transferBytes.data(), memory.rdram + kImage, 128), 0);
    EXPECT_EQ(reg(io_reg::kDmaGif + io_reg::kDmaTadr), kChain + 160);  // one past the closing REFE
    EXPECT_EQ(reg(io_reg::kDmaGif), 0x44u);  // STR cleared, MOD and TTE kept, TAG of the REFE (0)
    EXPECT_EQ(reg(io_reg::kDmaGif + io_reg::kDmaQwc), 0u);
    EXPECT_EQ(reg(io_reg::kDStat) & 0x4, 0x4u);
    EXPECT_EQ(memory.takePendingInterrupts(), std::vector<uint32_t>{2});
    EXPECT_EQ(memory.dmaStartCount, 1u);
    EXPECT_EQ(memory.gifCopyCount, 1u);
}

TEST_F(GifNativePaths, ImageChainWithEndCarriesItsData) {
    imageUpload(2);
    dmaTag(kChain + 128, 2, kEnd);
    // An END tag's data follows the tag itself. The fill differs from the first byte at kImage,
    // which is 0, so the check below shows which of the two was sent.
    std::memset(memory.rdram + kChain + 144, 0x5A, 32);
    ASSERT_TRUE(DmaPath(memory).gifNativePath3(*gs, kChain, kChainStart));
    ASSERT_EQ(backend->transferBytes.size(), 32u);
    EXPECT_EQ(backend->transferBytes[0], 0x5A);
    // TADR stays on the END tag, whereas the REFE in the test above moves it 16 bytes on.
    EXPECT_EQ(reg(io_reg::kDmaGif + io_reg::kDmaTadr), kChain + 128);
    EXPECT_EQ(reg(io_reg::kDmaGif) >> 16, 0x7000u);  // TAG of the END tag
}

TEST_F(GifNativePaths, OtherChainsAndStatesAreRefusedUntouched) {
    imageUpload(8);
    dmaTag(kChain + 128, 8, kRef, kImage);
    dmaTag(kChain + 144, 0, kEnd);
    EXPECT_FALSE(DmaPath(memory).gifNativePath3(*gs, kChain, kChainStart | kTie));
    EXPECT_FALSE(DmaPath(memory).gifNativePath3(*gs, kChain, 0x100));  // normal mode

    const std::vector<uint8_t> waiting(16, 0);
    // A packet already waiting in the queue would be overtaken by data sent directly. It is
    // cleared afterwards so that the next refusal has a cause of its own.
    queue.push(3, waiting.data(), 16, false);
    EXPECT_FALSE(DmaPath(memory).gifNativePath3(*gs, kChain, kChainStart));
    queue.packets.clear();

    memory.path3Masked = 1;
    EXPECT_FALSE(DmaPath(memory).gifNativePath3(*gs, kChain, kChainStart));
    memory.path3Masked = 0;

    dmaTag(kChain + 128, 7, kRef, kImage);  // QWC differs from NLOOP
    EXPECT_FALSE(DmaPath(memory).gifNativePath3(*gs, kChain, kChainStart));
    // Only 64 of the image's 128 bytes would fit.
    dmaTag(kChain + 128, 8, kRef, GuestMemory::kRdramSize - 64);  // image runs past RDRAM
    EXPECT_FALSE(DmaPath(memory).gifNativePath3(*gs, kChain, kChainStart));

    EXPECT_TRUE(backend->transfers.empty());
    EXPECT_TRUE(memory.takePendingInterrupts().empty());
    EXPECT_EQ(memory.dmaStartCount, 0u);
    EXPECT_EQ(memory.ioRegisters.count(io_reg::kDmaGif + io_reg::kDmaTadr), 0u);

    // This case comes last because the checks above need registers that no start has touched, and
    // DMAE stays clear from here on.
    memory.writeIORegister(io_reg::kDCtrl, 0);  // DMAE clear
    dmaTag(kChain + 128, 8, kRef, kImage);
    EXPECT_FALSE(DmaPath(memory).gifNativePath3(*gs, kChain, kChainStart));
}

TEST_F(GifNativePaths, SingleEndTagOfPackedDataGoesThroughPath2) {
    // QWC 2 covers the GIF tag and its single A+D quadword.
    dmaTag(kChain, 2, kEnd);
    qword(kChain + 16, 1 | (uint64_t{1} << 60), 0xE);  // PACKED, one A+D
    qword(kChain + 32, 0x1234, 0x3F);                   // TEXFLUSH
    ASSERT_TRUE(DmaPath(memory).gifNativePath2(*gs, kChain, kChainStart));
    EXPECT_EQ(reg(io_reg::kDmaGif + io_reg::kDmaTadr), kChain);
    EXPECT_EQ(reg(io_reg::kDmaGif) >> 16, 0x7000u);
    EXPECT_EQ(memory.takePendingInterrupts(), std::vector<uint32_t>{2});

    // Only the DMA tag is rewritten here and below. The GIF packet behind it is still valid, so
    // the refusal comes from the tag.
    dmaTag(kChain, 0, kEnd);  // no data
    EXPECT_FALSE(DmaPath(memory).gifNativePath2(*gs, kChain, kChainStart));
    dmaTag(kChain, 2, kCnt);
    EXPECT_FALSE(DmaPath(memory).gifNativePath2(*gs, kChain, kChainStart));
}

}  // namespace
