// sceeFontInit, the Set routines, sceeFontLoadFont and sceeFontClose.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "runtime/io_registers.h"
#include "tests/stubs/efont_fixture.h"

namespace {

using ps2_stubs::efont::StateWord;
using namespace ps2_stubs::efont;
using vektest::EFontTest;
using vektest::Qword;
using vektest::toQwords;

// Sixteen 32-bit entries whose top byte is the index times 128 / 15, truncated: entry 2 gives
// 17.07, so 0x11, and entry 15 gives 128, so 0x80. The low three bytes hold 0x80 throughout,
// except in entry 0, which is zero as a whole.
constexpr uint32_t kClutRamp[16] = {0,          0x08808080, 0x11808080, 0x19808080, 0x22808080, 0x2A808080,
                                    0x33808080, 0x3B808080, 0x44808080, 0x4C808080, 0x55808080, 0x5D808080,
                                    0x66808080, 0x6E808080, 0x77808080, 0x80808080};

TEST_F(EFontTest, InitWritesTheStateWordsAndUploadsTheClutBeforeItReturns) {
    const uint64_t freeBefore = freeHeapBytes();
    call(ps2_stubs::sceeFontInit, 0x3000, 640, 448, 5);
    // The answer is the block after the CLUT: 0x3000 + 4.
    EXPECT_EQ(v0(), 0x3004);
    EXPECT_EQ(stateWord(StateWord::Mode), 5u);
    EXPECT_EQ(stateWord(StateWord::ClutBlock), 0x3000u);
    EXPECT_EQ(stateWord(StateWord::ScreenWidth), 640u);
    EXPECT_EQ(stateWord(StateWord::ScreenHeight), 448u);
    EXPECT_EQ(stateWord(StateWord::Font), 0u);
    EXPECT_EQ(stateWord(StateWord::HorizontalScale), 0x3F800000u);
    EXPECT_EQ(stateWord(StateWord::VerticalScale), 0x3F800000u);
    EXPECT_EQ(stateWord(StateWord::Colour), 0x7F7F7F7Fu);

    ASSERT_EQ(gifPackets.size(), 1u);
    // 160 bytes are six setup quadwords followed by the 64 bytes of the ramp, which is why the
    // ramp is compared from byte 96.
    ASSERT_EQ(gifPackets[0].size(), 160u);
    // An A+D tag for four registers, then BITBLTBUF (destination 0x3000, buffer width 1), TRXPOS,
    // TRXREG (16 x 1 pixels) and TRXDIR. The closing tag is in IMAGE format with a count of 4,
    // since 64 bytes make four quadwords.
    const std::vector<Qword> setup = {
        {0x1000000000008004, 0xE}, {0x0001300000000000, 0x50}, {0, 0x51}, {0x0000000100000010, 0x52},
        {0, 0x53},                 {0x0800000000008004, 0},
    };
    EXPECT_EQ(toQwords(gifPackets[0].data(), 6), setup);
    EXPECT_EQ(std::memcmp(gifPackets[0].data() + 96, kClutRamp, 64), 0);

    auto& memory = guest.runtime().memory;
    EXPECT_EQ(memory.readIORegister(io_reg::kDmaGif + io_reg::kDmaQwc), 0u);  // the ended channel clears QWC
    EXPECT_EQ(memory.readIORegister(io_reg::kDmaGif) & io_reg::kChcrStr, 0u);
    // The packet has been read, so its block is back on the heap.
    EXPECT_EQ(freeHeapBytes(), freeBefore);
}

TEST_F(EFontTest, InitUploadsOnlyForAClutBlockInGsRange) {
    // Zero and 0x4000 upload nothing, and 0x3FFF is the last block below that limit. Bits from 24
    // up do not stop an upload: 0x81000000 is sent although its low 14 bits are zero, so a word
    // counts as "no block" by its whole value.
    const struct {
        uint32_t clutBlock;
        size_t packets;
    } cases[] = {{0, 0}, {0x4000, 0}, {0x3FFF, 1}, {0x01003000, 1}, {0x81000000, 1}};
    for (const auto& c : cases) {
        gifPackets.clear();
        call(ps2_stubs::sceeFontInit, c.clutBlock, 640, 448, 0);
        // The cast matters for 0x81000000, whose sum has bit 31 set: the register is expected to
        // hold the 32-bit result sign-extended, hence a negative number.
        EXPECT_EQ(v0(), static_cast<int32_t>(c.clutBlock + 4)) << std::hex << c.clutBlock;
        EXPECT_EQ(stateWord(StateWord::ClutBlock), c.clutBlock);
        EXPECT_EQ(gifPackets.size(), c.packets) << std::hex << c.clutBlock;
    }
    // The destination is the block's low 14 bits.
    ASSERT_EQ(gifPackets.size(), 1u);
    // The packet left over is that of the last case, 0x81000000, because each pass clears the list
    // first. Its low 14 bits are 0, so just the buffer width of 1 remains in BITBLTBUF.
    EXPECT_EQ(toQwords(gifPackets[0].data(), 2)[1], (Qword{0x0001000000000000, 0x50}));
}

TEST_F(EFontTest, SetRoutinesStoreTheirWords) {
    // The marker in v0 shows which routines answer: it has to survive the colour, font and scale
    // calls, while sceeFontSetMode replaces it with 0.
    ctx().setV0(0x1234);
    call(ps2_stubs::sceeFontSetColour, 0x11223344);
    EXPECT_EQ(stateWord(StateWord::Colour), 0x11223344u);
    call(ps2_stubs::sceeFontSetFont, 3);
    EXPECT_EQ(stateWord(StateWord::Font), 3u);
    setScale(2.0f, 0.5f);
    call(ps2_stubs::sceeFontSetScale);
    // The scales are stored as raw float bits: 2.0 is 0x40000000 and 0.5 is 0x3F000000.
    EXPECT_EQ(stateWord(StateWord::HorizontalScale), 0x40000000u);
    EXPECT_EQ(stateWord(StateWord::VerticalScale), 0x3F000000u);
    EXPECT_EQ(v0(), 0x1234);
    call(ps2_stubs::sceeFontSetMode, 1);
    EXPECT_EQ(stateWord(StateWord::Mode), 1u);
    EXPECT_EQ(v0(), 0);
}

TEST_F(EFontTest, LoadFontCopiesTheTablesFillsTheSlotAndUploadsTheTexture) {
    putFont();
    call(ps2_stubs::sceeFontLoadFont, kFontFile, 1, kSpaceAdvance, kTextureBlock);
    EXPECT_EQ(v0(), kTextureBlock + 1);  // + 128 / 128

    const uint32_t glyphs = slotWord(1, kSlotGlyphTable);
    ASSERT_NE(glyphs, 0u);
    EXPECT_EQ(glyphs % 64, 0u);
    EXPECT_EQ(slotWord(1, kSlotReserved), 0u);
    EXPECT_EQ(slotWord(1, kSlotTextureBlock), kTextureBlock);
    // The slot keeps width / 64 rounded down, so 16 pixels give 0, whereas the BITBLTBUF word of
    // the same load carries a buffer width of 1.
    EXPECT_EQ(slotWord(1, kSlotTextureBufferWidth), 0u);
    EXPECT_EQ(slotWord(1, kSlotTextureWidthLog), 4u);
    EXPECT_EQ(slotWord(1, kSlotTextureHeightLog), 4u);
    EXPECT_EQ(slotWord(1, kSlotVerticalOffset), 2u);
    EXPECT_EQ(slotWord(1, kSlotSpaceAdvance), kSpaceAdvance);
    EXPECT_EQ(slotWord(1, kSlotNoKerning), 0u);

    const std::vector<uint8_t> file = vektest::buildFontFile({});
    // The file is a 16-byte header, 128 bytes of image, 8208 bytes of glyph table and then the
    // kerning table. The comparison stops at 8192 because the word right after that is overwritten
    // in guest memory with the address of the kerning block.
    EXPECT_EQ(get(glyphs, 8192), std::string(file.begin() + 144, file.begin() + 144 + 8192));
    const uint32_t kerning = guest.read32(glyphs + 8192);
    ASSERT_NE(kerning, 0u);
    EXPECT_EQ(kerning % 64, 0u);
    EXPECT_EQ(get(kerning, 0xC400), std::string(file.begin() + 144 + 8208, file.end()));
    // The glyph block, the kerning block and nothing else: the texture packet
    // went back once its transfer had run.
    EXPECT_EQ(allocatedBlocks(), (std::vector<std::pair<uint32_t, uint32_t>>{{glyphs, 8208}, {kerning, 0xC400}}));

    ASSERT_EQ(gifPackets.size(), 1u);
    // Six setup quadwords and 128 / 16 = 8 quadwords of image.
    ASSERT_EQ(gifPackets[0].size(), (8u + 6u) * 16u);
    // Both buffer halves of BITBLTBUF name format 0x14, PSMT4, and the destination is block
    // 0x1000. At four bits a pixel, 16 x 16 pixels fill exactly the 128 bytes that the closing tag
    // announces as 8 quadwords.
    const std::vector<Qword> setup = {
        {0x1000000000008004, 0xE}, {0x1401100014010000, 0x50}, {0, 0x51}, {0x0000001000000010, 0x52},
        {0, 0x53},                 {0x0800000000008008, 0},
    };
    EXPECT_EQ(toQwords(gifPackets[0].data(), 6), setup);
    EXPECT_EQ(std::string(gifPackets[0].begin() + 96, gifPackets[0].end()),
              std::string(file.begin() + 16, file.begin() + 144));
}

TEST_F(EFontTest, TextureSetupFollowsTheTextureSize) {
    // The logarithms round down: 100 gives 6 and 3 gives 1. A width of 0 is sent as 64 pixels with
    // buffer width 1, though the slot stores 0. A width of 8192 stores 8192 / 64 = 128, which
    // leaves 0 in the six-bit field of BITBLTBUF.
    const struct {
        int32_t width, height;
        uint64_t bitbltbuf, trxreg;
        uint32_t bufferWidth, widthLog, heightLog;
    } cases[] = {
        {256, 64, 0x1404100014010000, 0x0000004000000100, 4, 8, 6},
        {100, 3, 0x1401100014010000, 0x0000000300000064, 1, 6, 1},
        {0, 1, 0x1401100014010000, 0x0000000100000040, 0, 0, 0},
        {8192, 2, 0x1400100014010000, 0x0000000200002000, 128, 13, 1},
    };
    for (const auto& c : cases) {
        gifPackets.clear();
        putFont({c.width, c.height, 2, 32});
        call(ps2_stubs::sceeFontLoadFont, kFontFile, 0, kSpaceAdvance, kTextureBlock);
        ASSERT_EQ(gifPackets.size(), 1u) << c.width;
        const std::vector<Qword> packet = toQwords(gifPackets[0].data(), 6);
        EXPECT_EQ(packet[1].low, c.bitbltbuf) << c.width;
        EXPECT_EQ(packet[3].low, c.trxreg) << c.width;
        // The quadword count follows the header's image size, 32 / 16 = 2, and not the texture's
        // dimensions, which differ in each case.
        EXPECT_EQ(packet[5].low, 0x0800000000008002u) << c.width;
        EXPECT_EQ(slotWord(0, kSlotTextureBufferWidth), c.bufferWidth) << c.width;
        EXPECT_EQ(slotWord(0, kSlotTextureWidthLog), c.widthLog) << c.width;
        EXPECT_EQ(slotWord(0, kSlotTextureHeightLog), c.heightLog) << c.width;
    }
}

TEST_F(EFontTest, FontWithoutKerningGetsNoKerningBlock) {
    // Bit 30 of the third header word marks a font without kerning. It must be masked off before
    // the rest is stored as the vertical offset, which stays 2 here.
    putFont({16, 16, 0x40000002, 128});
    call(ps2_stubs::sceeFontLoadFont, kFontFile, 0, kSpaceAdvance, kTextureBlock);
    const uint32_t glyphs = slotWord(0, kSlotGlyphTable);
    EXPECT_EQ(slotWord(0, kSlotNoKerning), 1u);
    EXPECT_EQ(slotWord(0, kSlotVerticalOffset), 2u);
    // With no kerning block to point at, the word after the glyphs keeps what the file had there.
    // It is therefore no valid address, and the slot's no-kerning word has to be consulted before
    // it is used as one.
    EXPECT_EQ(guest.read32(glyphs + 8192), vektest::kFileKerningWord);
    EXPECT_EQ(allocatedBlocks(), (std::vector<std::pair<uint32_t, uint32_t>>{{glyphs, 8208}}));
}

TEST_F(EFontTest, SmallImageIsNotUploaded) {
    // Fifteen bytes are less than one quadword, so there is nothing to transfer, and 15 / 128 adds
    // no block to the answer. The glyph table is still loaded.
    putFont({16, 16, 2, 15});
    call(ps2_stubs::sceeFontLoadFont, kFontFile, 0, kSpaceAdvance, kTextureBlock);
    EXPECT_EQ(v0(), kTextureBlock);
    EXPECT_NE(slotWord(0, kSlotGlyphTable), 0u);
    EXPECT_TRUE(gifPackets.empty());
}

TEST_F(EFontTest, FileThatCannotBeReadLeavesEverythingAlone) {
    // A null file, and a header whose image size runs past the end of RDRAM.
    const uint32_t header[4] = {16, 16, 2, 0x01FFFFF0};
    put(kFontFile, header, sizeof header);
    for (uint32_t file : {0u, kFontFile}) {
        // The marker reveals any write to the slot record, so a refused load must decide before it
        // touches the slot, the heap or the GIF. The caller gets its own texture block back as the
        // next free one.
        guest.write32(slotRecordAddress(0), 0x5A5A5A5A);
        call(ps2_stubs::sceeFontLoadFont, file, 0, kSpaceAdvance, 0x2000);
        EXPECT_EQ(v0(), 0x2000);
        EXPECT_EQ(guest.read32(slotRecordAddress(0)), 0x5A5A5A5Au);
        EXPECT_TRUE(allocatedBlocks().empty());
        EXPECT_TRUE(gifPackets.empty());
    }
}

TEST_F(EFontTest, PendingTextureTransferKeepsItsPacket) {
    auto& memory = guest.runtime().memory;
    memory.gifPacketSink = nullptr;  // no consumer: the GIF transfer stays pending
    putFont();
    call(ps2_stubs::sceeFontLoadFont, kFontFile, 0, kSpaceAdvance, kTextureBlock);
    ASSERT_EQ(memory.pendingTransfers[2].size(), 1u);
    const uint32_t packet = memory.pendingTransfers[2][0].address;
    EXPECT_EQ(memory.pendingTransfers[2][0].qwordCount, 14u);
    // Glyph table, kerning table and the packet. Freeing the packet now would let the heap reuse
    // memory that the queued transfer still has to read.
    EXPECT_EQ(allocatedBlocks().size(), 3u);
    // The low word of the first GIF tag: end-of-packet bit and a count of 4.
    EXPECT_EQ(guest.read32(packet), 0x00008004u);  // still there to be read
}

TEST_F(EFontTest, ReloadGivesTheSlotsEarlierBlocksBack) {
    const uint64_t emptyHeap = freeHeapBytes();
    putFont();
    call(ps2_stubs::sceeFontLoadFont, kFontFile, 0, kSpaceAdvance, kTextureBlock);
    const uint64_t afterFirstLoad = freeHeapBytes();
    const auto blocks = allocatedBlocks();
    ASSERT_EQ(blocks.size(), 2u);

    for (int reload = 0; reload < 3; ++reload) {
        call(ps2_stubs::sceeFontLoadFont, kFontFile, 0, kSpaceAdvance, kTextureBlock);
        EXPECT_EQ(freeHeapBytes(), afterFirstLoad);
        // The addresses match as well as the sizes, which requires an old block to be freed before
        // its replacement is allocated. A slot loaded over and over therefore does not grow the
        // heap.
        EXPECT_EQ(allocatedBlocks(), blocks);
    }
    // A font without kerning over a kerned one lets the kerning block go too.
    putFont({16, 16, 0x40000002, 128});
    call(ps2_stubs::sceeFontLoadFont, kFontFile, 0, kSpaceAdvance, kTextureBlock);
    EXPECT_EQ(allocatedBlocks().size(), 1u);

    call(ps2_stubs::sceeFontClose, 0);
    EXPECT_EQ(v0(), 0);
    EXPECT_EQ(freeHeapBytes(), emptyHeap);
}

TEST_F(EFontTest, CloseAnswersMinusOneForASlotWithoutFont) {
    call(ps2_stubs::sceeFontClose, 2);
    EXPECT_EQ(v0(), -1);

    putFont();
    call(ps2_stubs::sceeFontLoadFont, kFontFile, 2, kSpaceAdvance, kTextureBlock);
    call(ps2_stubs::sceeFontClose, 2);
    EXPECT_EQ(v0(), 0);
    // A zero glyph table word is what an empty slot looks like after closing, and a second close
    // then answers -1 without freeing twice.
    EXPECT_EQ(slotWord(2, kSlotGlyphTable), 0u);
    EXPECT_TRUE(allocatedBlocks().empty());
    call(ps2_stubs::sceeFontClose, 2);
    EXPECT_EQ(v0(), -1);
}

TEST_F(EFontTest, CloseOfUnkernedFontFreesOnlyItsGlyphTable) {
    // This block stands in for whatever the stale word might name. If closing followed that word
    // without checking the no-kerning flag, the block would be missing from the final list.
    const uint32_t bystander = guest.runtime().guestMalloc(64, 64);
    putFont({16, 16, 0x40000002, 128});
    call(ps2_stubs::sceeFontLoadFont, kFontFile, 0, kSpaceAdvance, kTextureBlock);
    // Whatever the file left in the word that would name a kerning block.
    guest.write32(slotWord(0, kSlotGlyphTable) + 8192, bystander);
    call(ps2_stubs::sceeFontClose, 0);
    EXPECT_EQ(v0(), 0);
    EXPECT_EQ(allocatedBlocks(), (std::vector<std::pair<uint32_t, uint32_t>>{{bystander, 64}}));
}

}  // namespace
