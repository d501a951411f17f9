/*
 * Feeds hand-built VIF streams to the VIF0 and VIF1 command walkers and checks what each command
 * changes: VIF registers, VU micro and data memory, VU1 starts and the GIF packets sent. Stream
 * collects 32-bit words, the fixture passes them on as bytes, and callbacks record VU1 starts and
 * continues instead of running a program. Several tests cut a stream in the middle of a command or
 * an image, because state such as pendingImageQwords must carry over to the next transfer. The
 * last test checks the count of missing image quadwords on its own.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "vif/gif_packet_queue.h"
#include "vif/gif_packet_remaining.h"
#include "runtime/guest_memory.h"
#include "runtime/vu1_engine_table.h"
#include "tests/dma/graphics_path_fixture.h"
#include "dma/path.h"
#include "vif/path.h"
#include "vif/vif_stats.h"

namespace {

constexpr uint32_t kStr = 1u << 8;

// Packs the command into bits 24-31, NUM into 16-23 and the immediate into 0-15, so (0x4A, 0x10,
// 2) gives 0x4A020010. Nothing is masked: an oversized field would run into its neighbour.
uint32_t vifCode(uint32_t command, uint32_t immediate = 0, uint32_t num = 0) {
    return (command << 24) | (num << 16) | immediate;
}

// A VIF stream built word by word.
struct Stream {
    std::vector<uint32_t> words;
    Stream& code(uint32_t command, uint32_t immediate = 0, uint32_t num = 0) {
        words.push_back(vifCode(command, immediate, num));
        return *this;
    }
    Stream& word(uint32_t value) {
        words.push_back(value);
        return *this;
    }
    // A quadword whose bytes all hold fill.
    Stream& quadword(uint8_t fill) {
        uint32_t w;
        std::memset(&w, fill, 4);
        for (int i = 0; i < 4; ++i) words.push_back(w);
        return *this;
    }
    // NLOOP starts at bit 0, FLG at bit 58 and NREG at bit 60; the register list stays 0. EOP (bit
    // 15) is left clear as long as nloop stays below 0x8000, so a reader goes on to a following
    // tag.
    Stream& gifTag(uint32_t nloop, uint32_t flg, uint32_t nreg = 1) {
        const uint64_t tag = nloop | (uint64_t{flg} << 58) | (uint64_t{nreg} << 60);
        words.push_back(static_cast<uint32_t>(tag));
        words.push_back(static_cast<uint32_t>(tag >> 32));
        words.push_back(0);
        words.push_back(0);
        return *this;
    }
    std::vector<uint8_t> bytes() const {
        std::vector<uint8_t> out(words.size() * 4);
        std::memcpy(out.data(), words.data(), out.size());
        return out;
    }
};

struct VuCall {
    bool start;
    uint32_t address, top, itop;
    // Lets the recorded calls be compared as whole vectors, order included.
    bool operator==(const VuCall& o) const {
        return std::tie(start, address, top, itop) == std::tie(o.start, o.address, o.top, o.itop);
    }
};

class VifCommands : public vektest::GraphicsPathTest {
protected:
    void SetUp() override {
        GraphicsPathTest::SetUp();
        // A fatal failure in the base SetUp returns just from that function, so it has to be
        // checked here before memory is used.
        if (HasFatalFailure()) return;
        // The recording VU1: every start and continue, in order.
        memory.vu1StartCallback = [this](uint32_t address, uint32_t top, uint32_t itop) {
            vuCalls.push_back({true, address, top, itop});
        };
        memory.vu1ContinueCallback = [this](uint32_t top, uint32_t itop) { vuCalls.push_back({false, 0, top, itop}); };
    }
    void vif1(const Stream& stream) {
        const std::vector<uint8_t> bytes = stream.bytes();
        VifPath(memory).processVif1(bytes.data(), bytes.size());
    }
    void vif0(const Stream& stream) {
        const std::vector<uint8_t> bytes = stream.bytes();
        VifPath(memory).processVif0(bytes.data(), bytes.size());
    }
    uint32_t vu1Word(uint32_t quadword, uint32_t component) {
        uint32_t w;
        std::memcpy(&w, memory.vu1DataMemory + quadword * 16 + component * 4, 4);
        return w;
    }

    std::vector<VuCall> vuCalls;
};

// All the commands run in one stream, so a wrong data length would shift each later one. The
// interrupt bit sets INT (0x800) but does not stop the walk, and CODE and NUM end up holding the
// last command.
TEST_F(VifCommands, RegisterCommandsSetTheVif1Record) {
    vif1(Stream()
             .word(vifCode(0x01, 0x0204) | 0x80000000u)  // STCYCL with the interrupt bit
             .code(0x03, 0x410)                          // BASE, 10 bits kept
             .code(0x04, 0x7FF)                          // ITOP
             .code(0x05, 6)                              // STMOD, 2 bits kept
             .code(0x07, 0xBEEF)                         // MARK
             .code(0x12)                                 // undefined: passed over
             .code(0x20).word(0xAABBCCDD)                // STMASK
             .code(0x30).word(1).word(2).word(3).word(4)  // STROW
             .code(0x31).word(5).word(6).word(7).word(8)  // STCOL
             .code(0x00, 0, 0x42));                       // NOP with NUM 0x42
    const VifRegisters& v = memory.vif1Registers;
    EXPECT_EQ(v.cycle, 0x0204u);
    EXPECT_EQ(v.stat & 0x840u, 0x840u);  // INT and MRK
    EXPECT_EQ(v.base, 0x010u);
    EXPECT_EQ(v.itops, 0x3FFu);
    EXPECT_EQ(v.mode, 2u);
    EXPECT_EQ(v.mark, 0xBEEFu);
    EXPECT_EQ(v.mask, 0xAABBCCDDu);
    EXPECT_EQ(v.row[0], 1u);
    EXPECT_EQ(v.row[3], 4u);
    EXPECT_EQ(v.col[0], 5u);
    EXPECT_EQ(v.col[3], 8u);
    EXPECT_EQ(v.code, vifCode(0x00, 0, 0x42));
    EXPECT_EQ(v.num, 0x42u);
}

// Data is stored after it is known to be complete: with two of STROW's four words present, not
// even row[0] changes.
TEST_F(VifCommands, CommandDataCutByTheEndOfTheStreamEndsTheWalk) {
    vif1(Stream().code(0x30).word(1).word(2));  // STROW with two of its four words
    EXPECT_EQ(memory.vif1Registers.row[0], 0u);
    vif1(Stream().code(0x20));
    EXPECT_EQ(memory.vif1Registers.mask, 0u);
}

TEST_F(VifCommands, MscalSwapsTheDoubleBufferAndStartsTheRecordingVu1) {
    VifRegisters& v = memory.vif1Registers;
    v.tops = 0x10;
    v.itops = 0x7;
    vif1(Stream().code(0x03, 0x10).code(0x02, 0x20));  // BASE, then OFFSET: TOPS = BASE, DBF 0
    EXPECT_EQ(v.tops, 0x10u);
    EXPECT_EQ(v.stat & 0x80u, 0u);
    // The program address counts 8-byte instructions, so 0x40 starts at 0x200. The VU1 gets the
    // old TOPS (0x10) as its TOP; then DBF flips and TOPS becomes BASE + OFFSET, 0x10 + 0x20 =
    // 0x30. The next start takes 0x30 and flips back.
    vif1(Stream().code(0x14, 0x40));
    EXPECT_EQ(v.tops, 0x30u);
    EXPECT_EQ(v.stat & 0x80u, 0x80u);
    vif1(Stream().code(0x15, 0x41).code(0x17));
    EXPECT_EQ(vuCalls, (std::vector<VuCall>{{true, 0x200, 0x10, 0x7}, {true, 0x208, 0x30, 0x7}, {false, 0, 0x10, 0x7}}));
    EXPECT_EQ(v.top, 0x10u);
    EXPECT_EQ(v.tops, 0x30u);  // after MSCNT, DBF is 1 again

    v.stat |= 0x80;
    vif1(Stream().code(0x02, 0x20));  // OFFSET resets DBF and TOPS
    EXPECT_EQ(v.stat & 0x80u, 0u);
    EXPECT_EQ(v.tops, 0x10u);
}

// Gives the engine's lambda a place to write without capturing anything. The values start at 0, so
// a length of 0 can stand for no notice received.
uint64_t* microChanges() {
    static uint64_t changes[3];
    return changes;
}

TEST_F(VifCommands, MpgRaisesTheGenerationOnlyWhenTheBytesChange) {
    Stream program;
    // Immediate 0x10 is byte address 0x80, and NUM 2 means two 8-byte instructions, which is the
    // four words.
    program.code(0x4A, 0x10, 2).word(0x11111111).word(0x22222222).word(0x33333333).word(0x44444444);
    const uint64_t before = memory.vu1MicroGeneration;
    vif1(program);
    EXPECT_EQ(memory.vu1MicroGeneration, before + 1);
    uint32_t loaded;
    std::memcpy(&loaded, memory.vu1CodeMemory + 0x80 + 12, 4);
    EXPECT_EQ(loaded, 0x44444444u);

    // An outside engine that owns micro memory hears of the change.
    Vu1EngineTable saved = vu1EngineTable();
    Vu1EngineTable engine;
    engine.microcodeChanged = [](uint32_t offset, uint32_t length, uint64_t generation) {
        microChanges()[0] = offset;
        microChanges()[1] = length;
        microChanges()[2] = generation;
    };
    setVu1EngineTable(engine);
    memory.vu1MemoryBorrowed = true;
    vif1(program);  // the same bytes: nothing changes
    EXPECT_EQ(memory.vu1MicroGeneration, before + 1);
    EXPECT_EQ(microChanges()[1], 0u);
    // Index 0 holds the MPG code, so this changes the last data word. One changed bit is enough to
    // raise the generation and notify the engine.
    program.words[4] ^= 0x100;
    vif1(program);
    memory.vu1MemoryBorrowed = false;
    setVu1EngineTable(saved);
    EXPECT_EQ(memory.vu1MicroGeneration, before + 2);
    EXPECT_EQ(microChanges()[0], 0x80u);
    EXPECT_EQ(microChanges()[1], 16u);
    EXPECT_EQ(microChanges()[2], before + 2);
}

TEST_F(VifCommands, EveryVif1MpgIsCountedForTheTimingStatistics) {
    Stream two;
    two.code(0x4A, 0x10, 1).word(1).word(2).code(0x4A, 0x10, 1).word(1).word(2);  // the second changes nothing
    // The counter outlives a single test, so the checks use its growth, not its value. A load of
    // identical bytes counts as well.
    const uint64_t before = vif1MpgCommands.load();
    vif1(two);
    EXPECT_EQ(vif1MpgCommands.load(), before + 2);
    vif0(Stream().code(0x4A, 0x10, 1).word(3).word(4));  // VU0's micro memory: not VIF1's
    EXPECT_EQ(vif1MpgCommands.load(), before + 2);
}

TEST_F(VifCommands, MpgClipsAtTheEndOfMicroMemoryButSkipsItsWholeSize) {
    Stream stream;
    stream.code(0x4A, 0x780, 0);  // NUM 0: 2,048 bytes at 0x3C00
    // The factor stays at 200 or below, so the four bytes of a word are equal with no carry
    // between them.
    for (int i = 0; i < 512; ++i) stream.word(0x01010101u * static_cast<uint32_t>(1 + i % 200));
    stream.code(0x07, 0x1234);  // MARK, right after the 2,048 bytes
    vif1(stream);
    EXPECT_EQ(memory.vu1CodeMemory[0x3C00], 1);
    // The 1,024 bytes from 0x3C00 to 0x3FFF take the first 256 words. The last of them has i =
    // 255, so its bytes are 1 + 55 = 56.
    EXPECT_EQ(memory.vu1CodeMemory[0x3FFC], 0x01 * (1 + 255 % 200));
    EXPECT_EQ(memory.vif1Registers.mark, 0x1234u);

    Stream cut;
    cut.code(0x4A, 0, 4).word(7).word(7);  // 32 bytes announced, 8 present
    const uint64_t generation = memory.vu1MicroGeneration;
    vif1(cut);
    // The 8 bytes present are not loaded either. They differ from the zeros in micro memory, so a
    // partial load would have raised the generation.
    EXPECT_EQ(memory.vu1MicroGeneration, generation);
}

TEST_F(VifCommands, DirectSendsAPath2PacketAndStopsWhenTheDataRunsOut) {
    vif1(Stream().code(0x50, 2).gifTag(1, 0).quadword('a').code(0x07, 1));
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets[0].size(), 32u);
    EXPECT_EQ(packets[0][16], 'a');
    EXPECT_EQ(memory.vif1Registers.mark, 1u);

    packets.clear();
    vif1(Stream().code(0x50, 5).gifTag(1, 0).quadword('b'));  // 5 announced, 2 present
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets[0].size(), 32u);
    // The cut packet is PACKED, not IMAGE, so the three missing quadwords are not remembered for
    // the next transfer.
    EXPECT_EQ(memory.pendingImageQwords, 0u);
}

TEST_F(VifCommands, ImageCutShortByDirectContinuesWithASyntheticTag) {
    Stream first;
    first.code(0x51, 41).gifTag(100, 2);
    for (int i = 0; i < 40; ++i) first.quadword('i');
    vif1(first);
    // The tag promises 100 quadwords and 40 came with it, so 60 are still due. The flag notes that
    // a DIRECTHL began the image.
    EXPECT_EQ(memory.pendingImageQwords, 60u);
    EXPECT_EQ(memory.pendingImageDirectHl, 1u);

    packets.clear();
    Stream second;
    second.word(0).code(0x50, 61);  // a zero word, then the DIRECT that carries the rest
    for (int i = 0; i < 60; ++i) second.quadword('j');
    second.gifTag(1, 0).code(0x07, 9);  // one more quadword of the DIRECT, then a MARK
    vif1(second);
    // The GIF needs a tag in front of the rest of the image, so one is made up: 1 + 60 quadwords
    // in the first packet. EOP is set because this piece completes the image. The 61st quadword of
    // the DIRECT belongs to a new packet.
    ASSERT_EQ(packets.size(), 2u);
    ASSERT_EQ(packets[0].size(), 61u * 16);
    uint64_t tag;
    std::memcpy(&tag, packets[0].data(), 8);
    EXPECT_EQ(tag, 60u | (1u << 15) | (uint64_t{2} << 58));  // NLOOP 60, EOP, IMAGE
    EXPECT_EQ(packets[0][16], 'j');
    EXPECT_EQ(packets[1].size(), 16u);  // the DIRECT's last quadword as a packet of its own
    EXPECT_EQ(memory.pendingImageQwords, 0u);
    EXPECT_EQ(memory.pendingImageDirectHl, 0u);
    EXPECT_EQ(memory.vif1Registers.mark, 9u);
}

TEST_F(VifCommands, ImageContinuationTakesRawQuadwordsAcrossTransfers) {
    Stream first;
    first.code(0x50, 10).gifTag(5, 2).quadword('x');  // the DIRECT itself is cut: 2 of 10
    vif1(first);
    EXPECT_EQ(memory.pendingImageQwords, 4u);
    packets.clear();
    // No VIF code comes first here. Read as one, 0x79797979 would be an UNPACK, but while image
    // data is due these quadwords go out as pixels behind a made-up tag with NLOOP 2. Two of the
    // four are then still missing, so EOP stays clear.
    vif1(Stream().quadword('y').quadword('y'));  // raw data, 2 of the 4 missing
    ASSERT_EQ(packets.size(), 1u);
    uint64_t tag;
    std::memcpy(&tag, packets[0].data(), 8);
    EXPECT_EQ(tag, 2u | (uint64_t{2} << 58));  // no EOP yet
    EXPECT_EQ(memory.pendingImageQwords, 2u);
    memory.writeIORegister(io_reg::kVif1Fbrst, 1);  // a VIF1 reset drops the continuation
    EXPECT_EQ(memory.pendingImageQwords, 0u);
}

TEST_F(VifCommands, DirectHlWaitsBehindQueuedPath3ImageDataButDirectDoesNot) {
    for (uint32_t command : {0x51u, 0x50u}) {
        packets.clear();
        Stream image;
        image.gifTag(1, 2).quadword('p');
        std::vector<uint8_t> imageBytes = image.bytes();
        std::memcpy(memory.rdram + 0x10000, imageBytes.data(), imageBytes.size());
        // The three NOPs and the DIRECT code fill one quadword, so the GIF tag starts on a 16-byte
        // boundary and the stream is a whole number of quadwords.
        const std::vector<uint8_t> vifBytes = Stream().code(0).code(0).code(0).code(command, 2).gifTag(1, 0).quadword('d').bytes();
        std::memcpy(memory.rdram + 0x20000, vifBytes.data(), vifBytes.size());
        DmaPath(memory).queueDmaTransfer(io_reg::kDmaGif, 0x10000, 2);
        DmaPath(memory).queueDmaTransfer(io_reg::kDmaVif1, 0x20000, static_cast<uint32_t>(vifBytes.size() / 16));
        // Both transfers are sent in one run so that they compete. The GIF one is walked first,
        // yet DIRECT overtakes its queued image while DIRECTHL lets it pass. Byte 16 is the first
        // data byte behind each tag and identifies the packet.
        DmaPath(memory).runPendingTransfers();
        ASSERT_EQ(packets.size(), 2u);
        const std::string order = {static_cast<char>(packets[0][16]), static_cast<char>(packets[1][16])};
        EXPECT_EQ(order, command == 0x51 ? "pd" : "dp");
    }
}

TEST_F(VifCommands, MskPath3HoldsGifTransfersUntilItIsCleared) {
    std::memset(memory.rdram + 0x10000, 'g', 16);
    vif1(Stream().code(0x06, 0x8000));
    memory.writeIORegister(io_reg::kDmaGif + io_reg::kDmaMadr, 0x10000);
    memory.writeIORegister(io_reg::kDmaGif + io_reg::kDmaQwc, 1);
    memory.writeIORegister(io_reg::kDmaGif, kStr);
    EXPECT_TRUE(packets.empty());
    EXPECT_EQ(memory.readIORegister(io_reg::kGifStat) & 0x2, 0x2u);  // M3P
    // Clearing bit 15 of the immediate sends the held packet at once, with no further GIF transfer
    // needed.
    vif1(Stream().code(0x06, 0));
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets[0][0], 'g');
}

TEST_F(VifCommands, UnpackWritesVu1DataAtAddressPlusTops) {
    memory.vif1Registers.tops = 0x3F0;
    Stream stream;
    // Bit 15 of the immediate adds TOPS to the address: 0x0F + 0x3F0 = 0x3FF, the last quadword of
    // VU1 data memory. The next target, 0x400, wraps to 0.
    stream.code(0x01, 0x0101).word(vifCode(0x6C, 0x8000 | 0x00F, 2)).word(1).word(2).word(3).word(4);
    stream.word(5).word(6).word(7).word(8).code(0x07, 3);
    vif1(stream);
    EXPECT_EQ(vu1Word(0x3FF, 0), 1u);  // 0x0F + 0x3F0
    EXPECT_EQ(vu1Word(0x000, 3), 8u);  // the second target wraps to 0
    EXPECT_EQ(memory.vif1Registers.mark, 3u);

    // V3-8 of 3 vectors: 9 bytes, rounded up to 12 in the stream.
    vif1(Stream().word(vifCode(0x6A, 0x4000 | 0x20, 3)).word(0x03020100).word(0x07060504).word(0x00000008).code(0x07, 4));
    // The third vector takes bytes 6, 7 and 8, so its z is 8. Its address lacks bit 15, so TOPS,
    // still 0x3F0, is not added.
    EXPECT_EQ(vu1Word(0x22, 2), 8u);
    EXPECT_EQ(memory.vif1Registers.mark, 4u);
}

TEST_F(VifCommands, UnpackWhoseDataIsNotInTheStreamWritesNothing) {
    const uint32_t before = vu1Word(0x10, 0);
    // Two V4-32 vectors need eight words and five are present. Although the first vector is
    // complete, it is not written.
    vif1(Stream().word(vifCode(0x6C, 0x10, 2)).word(1).word(2).word(3).word(4).word(5));
    EXPECT_EQ(vu1Word(0x10, 0), before);
}

TEST_F(VifCommands, Vif0RunsItsSubsetAndStopsAtAnyOtherCommand) {
    // VIF0 does not handle MSCAL (0x14), so it ends the walk there, and the second MARK must not
    // replace the 5.
    vif0(Stream().code(0x01, 0x0101).code(0x07, 5).code(0x14, 1).code(0x07, 6));
    EXPECT_EQ(memory.vif0Registers.cycle, 0x0101u);
    EXPECT_EQ(memory.vif0Registers.mark, 5u);  // the MARK after MSCAL is not read
    EXPECT_TRUE(vuCalls.empty());
    EXPECT_EQ(memory.vif1Registers.mark, 0u);

    const uint64_t generation = memory.vu0MicroGeneration;
    // Immediate 0x1FF is byte address 0xFF8, the last instruction slot of VU0's 4 KB micro memory.
    vif0(Stream().code(0x4A, 0x1FF, 1).word(0xCAFEF00D).word(0x12345678));  // address 0xFF8
    EXPECT_EQ(memory.vu0MicroGeneration, generation + 1);
    uint32_t loaded;
    std::memcpy(&loaded, memory.vu0CodeMemory + 0xFF8, 4);
    EXPECT_EQ(loaded, 0xCAFEF00Du);
}

TEST_F(VifCommands, Vif0UnpackUsesTheSameRuleForEveryFormat) {
    // V4-16 unsigned: a format the plain 32-bit-only way would pass over.
    vif0(Stream().code(0x01, 0x0101).word(vifCode(0x6D, 0x4000 | 0x0FF, 2))
             .word(0x00020001).word(0x00040003).word(0x00060005).word(0x00080007).code(0x07, 7));
    uint32_t w[4];
    std::memcpy(w, memory.vu0DataMemory + 0xFF * 16, 16);
    EXPECT_EQ(w[0], 1u);
    EXPECT_EQ(w[3], 4u);
    EXPECT_EQ(memory.vif0Registers.mark, 7u);  // the second vector (target 256) was consumed, not written
    // Target 256 lies past VU0's 256 quadwords and is dropped, where VU1 above wraps to 0. Its
    // data is still consumed, or the MARK would not be found.
    EXPECT_EQ(memory.vu0DataMemory[0], 0u);

    // Filling: the trailing row takes ROW, as with VIF1.
    vif0(Stream().code(0x30).word(9).word(9).word(9).word(9).code(0x01, 0x0201).word(vifCode(0x60, 0x10, 2)).word(3));
    std::memcpy(w, memory.vu0DataMemory + 0x11 * 16, 16);
    EXPECT_EQ(w[0], 9u);
    std::memcpy(w, memory.vu0DataMemory + 0x10 * 16, 16);
    EXPECT_EQ(w[2], 3u);
}

// A tag's data is stepped over to reach the next tag, and just an IMAGE tag can leave a remainder;
// the cut PACKED case gives 0. In the REGLIST case, three 8-byte registers round up to two
// quadwords. The tag behind them has FLG 3, which counts as IMAGE, so 4 - 1 = 3 are missing.
TEST(GifPacketRemaining, CountsTheQuadwordsAnImagePacketStillLacks) {
    struct Case {
        const char* name;
        Stream stream;
        uint32_t expected;
    };
    Case cases[] = {
        {"image cut", Stream().gifTag(10, 2).quadword(1).quadword(2), 8},
        {"image whole", Stream().gifTag(2, 2).quadword(1).quadword(2), 0},
        {"packed cut", Stream().gifTag(5, 0, 2).quadword(1), 0},
        {"reglist then image cut", Stream().gifTag(3, 1, 1).quadword(1).quadword(1).gifTag(4, 3).quadword(2), 3},
        {"packed whole then image cut", Stream().gifTag(1, 0, 1).quadword(1).gifTag(2, 2), 2},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> bytes = c.stream.bytes();
        EXPECT_EQ(gifPacketRemainingQwords(bytes.data(), bytes.size()), c.expected) << c.name;
    }
}

}  // namespace
