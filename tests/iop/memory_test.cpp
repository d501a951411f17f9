// IOP memory: address decoding, block copies and the written-byte map, the
// interrupt controller, SPU2 DMA starts and the block allocator.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "iop/memory.h"

namespace vektest {
namespace {

using kovu::iop::detail::IopMemory;

// Selects which IopMemory accessor a table row calls. The width matters because the same address
// can be reached by byte, halfword and word paths.
enum class Access { Read8, Read16, Read32, Write8, Write16, Write32 };

// One row of the decoding table. A write row checks nothing itself; a later read row shows its
// effect, so rows can't be reordered freely.
struct AccessStep {
    Access access;
    uint32_t address;
    uint32_t value;  // written, or expected from a read
    const char* what;
};

// Runs the table against one memory object, so each read sees what the rows before it left. Bytes
// are little-endian: 0xDEADBEEF at 0x1F800000 is EF BE AD DE, and storing 0xAA55 at offset 1
// replaces BE AD with 55 AA, which reads back as 0xDEAA55EF. The read at 0x1FFFFE takes 33 44 from
// RAM and 55 66 from the register word after it, giving 0x66554433.
TEST(IopMemory, AddressDecodingFollowsTheSegmentsAndRegions) {
    const AccessStep steps[] = {
        {Access::Write32, 0x00001000, 0x12345678, "RAM word"},
        {Access::Read32, 0x80001000, 0x12345678, "KSEG0 sees RAM"},
        {Access::Read32, 0xA0001000, 0x12345678, "KSEG1 sees RAM"},
        {Access::Read32, 0x20001000, 0x12345678, "every 512 MB segment sees RAM"},
        {Access::Read16, 0x00001001, 0x3456, "RAM halfword at any alignment"},
        {Access::Read8, 0x00001003, 0x12, "RAM byte"},
        {Access::Read32, 0x00200000, 0, "RAM is not mirrored: an empty register word"},
        {Access::Write32, 0x00200000, 0xCAFEF00D, "register store"},
        {Access::Read32, 0x80200000, 0xCAFEF00D, "register store by physical address"},
        {Access::Read8, 0x00200001, 0xF0, "byte of a stored register"},
        {Access::Write32, 0x001FFFFC, 0x44332211, "last RAM word"},
        {Access::Write32, 0x00200000, 0x88776655, "register word after RAM"},
        {Access::Read32, 0x001FFFFE, 0x66554433, "unaligned read across the end of RAM"},
        {Access::Read16, 0x001FFFFF, 0x5544, "halfword across the end of RAM"},
        {Access::Write32, 0x1F800000, 0xDEADBEEF, "scratchpad word"},
        {Access::Read16, 0x9F800002, 0xDEAD, "scratchpad halfword"},
        {Access::Write16, 0x1F800001, 0xAA55, "unaligned scratchpad halfword"},
        {Access::Read32, 0x1F800000, 0xDEAA55EF, "scratchpad after byte writes"},
        {Access::Write32, 0x1F801074, 0x000000FF, "I_MASK"},
        {Access::Read32, 0x1F801074, 0x000000FF, "I_MASK reads back"},
        {Access::Write32, 0x1F801078, 0x00000002, "I_CTRL keeps bit 0 only"},
        {Access::Read32, 0x1F801078, 0, "I_CTRL cleared"},
        {Access::Write16, 0x1F9001AA, 0x1234, "SPU2 transfer address, low half"},
        {Access::Read16, 0x1F9001AA, 0x1234, "SPU2 transfer address reads live"},
        {Access::Write32, 0x1F900180, 0xBBBBAAAA, "SPU2 32-bit write is two registers"},
        {Access::Read16, 0x1F900182, 0xBBBB, "SPU2 high register"},
        {Access::Write8, 0x1F900181, 0x77, "SPU2 odd byte replaces the high byte"},
        {Access::Read16, 0x1F900180, 0x77AA, "SPU2 register after a byte write"},
        {Access::Read8, 0x1F900182, 0xBB, "SPU2 byte through the 32-bit read"},
        {Access::Read32, 0x1F900180, 0xBBBB77AA, "SPU2 32-bit read"},
    };
    IopMemory memory;
    for (const AccessStep& step : steps) {
        // Names the row in a failure message, since every row shares the same few EXPECT lines.
        SCOPED_TRACE(step.what);
        switch (step.access) {
            case Access::Read8: EXPECT_EQ(memory.read8(step.address), step.value); break;
            case Access::Read16: EXPECT_EQ(memory.read16(step.address), step.value); break;
            case Access::Read32: EXPECT_EQ(memory.read32(step.address), step.value); break;
            case Access::Write8: memory.write8(step.address, uint8_t(step.value)); break;
            case Access::Write16: memory.write16(step.address, uint16_t(step.value)); break;
            case Access::Write32: memory.write32(step.address, step.value); break;
        }
    }
}

// A write to I_STAT is ANDed into the pending bits: 5 & 0xFFFFFFFF stays 5, and 5 & 0xFFFFFFFE
// leaves 4. Writing ones therefore can't raise an interrupt; the test sets bits through
// raiseInterruptStatus.
TEST(IopMemory, WritingIStatAcknowledgesOnlyItsZeroBits) {
    IopMemory memory;
    memory.raiseInterruptStatus(0x5);
    memory.write32(0x1F801070, 0xFFFFFFFF);
    EXPECT_EQ(memory.iStat(), 0x5u);
    memory.write32(0x1F801070, 0xFFFFFFFE);
    EXPECT_EQ(memory.iStat(), 0x4u);
    memory.write32(0x1F801070, 0);
    EXPECT_EQ(memory.read32(0x1F801070), 0u);
    EXPECT_EQ(memory.iCtrl(), 1u) << "I_CTRL is 1 after reset";
}

// Follows the block calls and the written-byte map on one object. The map is kept per byte and by
// physical address, so a write through 0x80001000 shows up at 0x1000.
TEST(IopMemory, BlockCopiesStayInsideRamAndMarkWhatTheyWrite) {
    IopMemory memory;
    const uint8_t bytes[4] = {'a', 'b', 0, 'z'};
    uint8_t out[4] = {};
    EXPECT_FALSE(memory.isWritten(0x1000, 4));
    // An empty range has no unwritten byte, so it counts as written even in fresh memory.
    EXPECT_TRUE(memory.isWritten(0x1000, 0));
    ASSERT_TRUE(memory.writeBlock(0x80001000, bytes, 4));
    EXPECT_TRUE(memory.isWritten(0x1000, 4));
    // The fifth byte, 0x1004, was not written, and one such byte is enough to fail the whole
    // range.
    EXPECT_FALSE(memory.isWritten(0x1000, 5));
    ASSERT_TRUE(memory.readBlock(0xA0001000, out, 4));
    EXPECT_EQ(std::memcmp(out, bytes, 4), 0);
    EXPECT_EQ(memory.readString(0x1000, 16), "ab");
    // The length limit ends the string here, before the 0 byte is reached.
    EXPECT_EQ(memory.readString(0x1000, 1), "a");

    // Start plus length is exactly 0x200000, the end of RAM, which is still in range.
    EXPECT_TRUE(memory.readBlock(0x1FFFFE, out, 2));
    EXPECT_FALSE(memory.readBlock(0x1FFFFF, out, 2)) << "runs past the end of RAM";
    EXPECT_TRUE(memory.readBlock(0x200000, out, 0)) << "an empty copy at the end is accepted";
    // A zero length does not excuse a start beyond the end of RAM.
    EXPECT_FALSE(memory.readBlock(0x200001, out, 0));
    EXPECT_FALSE(memory.writeBlock(0x1000, nullptr, 4));
    EXPECT_TRUE(memory.writeBlock(0x1000, nullptr, 0));
    // In 32 bits 0x100 + 0xFFFFFFFF is 0xFF, which would pass a plain end-of-RAM comparison.
    EXPECT_FALSE(memory.writeBlock(0x100, bytes, 0xFFFFFFFF)) << "a huge length cannot wrap";
    EXPECT_FALSE(memory.isWritten(0x1FFFFF, 2));

    EXPECT_TRUE(memory.zeroBlock(0x3000, 8));
    EXPECT_TRUE(memory.isWritten(0x3000, 8));
    // Eight bytes remain from 0x1FFFF8, so a ninth would fall outside RAM.
    EXPECT_FALSE(memory.zeroBlock(0x1FFFF8, 9));
    memory.write8(0x4001, 1);
    EXPECT_TRUE(memory.isWritten(0x4001, 1));
    // Byte 0x4000 next to the written one stays unmarked, so a byte store does not mark its whole
    // word or halfword.
    EXPECT_FALSE(memory.isWritten(0x4000, 2));

    // Stores 41 42 43 00, with the terminator in the last RAM byte. The 0x44 placed just after RAM
    // must not appear in the string read next.
    memory.write32(0x1FFFFC, 0x00434241);
    memory.write32(0x200000, 0x00000044);
    EXPECT_EQ(memory.readString(0x1FFFFD, 8), "BC") << "stops at the 0 byte inside RAM";
    // Now the last RAM bytes are 42 43 with no terminator, so reading goes on to the 0x44 at
    // 0x200000 and stops at the 0 byte following it.
    memory.write32(0x1FFFFC, 0x43424140);
    EXPECT_EQ(memory.readString(0x1FFFFE, 8), "BCD") << "reads on through the register path";

    memory.reset();
    EXPECT_FALSE(memory.isWritten(0x1000, 1));
    EXPECT_EQ(memory.read32(0x1000), 0u);
}

enum class AllocOp { Alloc, Fixed, Free, Largest };

// One allocator call with its expected result. Fields an operation does not use are 0 in the
// table.
struct AllocStep {
    AllocOp op;
    uint32_t address;  // fixed address or block to free
    uint32_t size;
    uint32_t alignment;
    // For both kinds of allocation, 0 means the request was refused.
    uint32_t expected;  // address, 1/0 for a free, or the largest gap
};

// The rows share one pool, 0x120000 up to 0x1F0000, and each depends on the blocks left by earlier
// rows. Sizes round up to 16 bytes, so two 1-byte blocks leave 0xD0000 - 0x20 = 0xCFFE0. After the
// fixed block at 0x130000, the gap below it holds only 0xFFE0 bytes, so the 0x10000 request goes
// to 0x140000. A size of 0 still takes a unit: it gets 0x120020 and the last row gets 0x120030.
TEST(IopMemory, BlockAllocatorSequence) {
    const AllocStep steps[] = {
        {AllocOp::Largest, 0, 0, 0, 0xD0000},
        {AllocOp::Alloc, 0, 1, 16, 0x120000},
        {AllocOp::Alloc, 0, 1, 16, 0x120010},
        {AllocOp::Largest, 0, 0, 0, 0xCFFE0},
        {AllocOp::Free, 0x120008, 0, 0, 0},
        {AllocOp::Free, 0x120000, 0, 0, 1},
        {AllocOp::Free, 0x120000, 0, 0, 0},
        {AllocOp::Alloc, 0, 16, 16, 0x120000},
        {AllocOp::Fixed, 0x11FFF0, 16, 16, 0},
        {AllocOp::Fixed, 0x120010, 16, 16, 0},
        {AllocOp::Fixed, 0x1EFFF0, 32, 16, 0},
        {AllocOp::Fixed, 0x130000, 0x10000, 16, 0x130000},
        {AllocOp::Largest, 0, 0, 0, 0xB0000},
        {AllocOp::Alloc, 0, 0x10000, 0x10000, 0x140000},
        {AllocOp::Alloc, 0, 0, 0, 0x120020},
        {AllocOp::Alloc, 0, 0xFFFFFFFF, 16, 0},
        {AllocOp::Alloc, 0, 0x9FFE0, 16, 0x150000},
        {AllocOp::Alloc, 0, 0x10, 16, 0x120030},
    };
    IopMemory memory;
    int index = 0;
    for (const AllocStep& step : steps) {
        SCOPED_TRACE("step " + std::to_string(index++));
        switch (step.op) {
            case AllocOp::Alloc:
                EXPECT_EQ(memory.allocIopBlock(step.size, step.alignment), step.expected);
                break;
            case AllocOp::Fixed:
                // The third argument asks for that exact address; an occupied or out-of-pool range
                // gives 0 and is not moved elsewhere.
                EXPECT_EQ(memory.allocIopBlock(step.size, step.alignment, step.address), step.expected);
                break;
            // A free needs the block's start address; one inside the block, such as 0x120008, is
            // refused, as is a second free.
            case AllocOp::Free: EXPECT_EQ(memory.freeIopBlock(step.address) ? 1u : 0u, step.expected); break;
            case AllocOp::Largest: EXPECT_EQ(memory.largestFreeBlock(), step.expected); break;
        }
    }
}

TEST(IopMemory, AllocatorEdgesAndTheWrittenMap) {
    IopMemory memory;
    // One byte more than the pool holds, so nothing is allocated and the next request can still
    // take all of it.
    EXPECT_EQ(memory.allocIopBlock(0xD0001, 16), 0u);
    const uint32_t whole = memory.allocIopBlock(0xD0000, 16);
    EXPECT_EQ(whole, 0x120000u);
    EXPECT_TRUE(memory.isWritten(0x120000, 0xD0000)) << "an allocated block counts as written";
    EXPECT_EQ(memory.largestFreeBlock(), 0u);
    // The lookup accepts any address within a block; 0x1EFFFF is the last byte of this one, and
    // 0x1F0000 is already outside.
    ASSERT_TRUE(memory.findBlock(0x1EFFFF).has_value());
    EXPECT_EQ(memory.findBlock(0x1EFFFF)->address, 0x120000u);
    EXPECT_FALSE(memory.findBlock(0x1F0000).has_value());
    EXPECT_TRUE(memory.freeIopBlock(0x120000));
    EXPECT_FALSE(memory.isWritten(0x120000, 1)) << "a freed block is no longer written";

    // 20 bytes round up to 32, so block + 31 is still inside and the reported size is the rounded
    // one.
    const uint32_t block = memory.allocIopBlock(20, 16);
    EXPECT_EQ(memory.findBlock(block + 31)->size, 32u);
    // The first block ends at 0x120020, and the next multiple of 0x1000 is 0x121000.
    EXPECT_EQ(memory.allocIopBlock(4, 0x1000), 0x121000u) << "alignment above the unit";
}

// ---- SPU2 DMA ----------------------------------------------------------------

constexpr uint32_t kMadr4 = 0x1F8010C0, kBcr4 = 0x1F8010C4, kChcr4 = 0x1F8010C8;
// The second channel has the same three registers in the same order; the tests use it with core 1
// and the first with core 0.
constexpr uint32_t kMadr7 = 0x1F801500, kBcr7 = 0x1F801504, kChcr7 = 0x1F801508;

// Sets a core's transfer address as two halfwords, high half at 0x1A8 and low half at 0x1AA. Core
// 1's registers lie 0x400 above core 0's.
void setTransferAddress(IopMemory& memory, int core, uint32_t tsa) {
    const uint32_t base = 0x1F900000 + (core ? 0x400 : 0);
    memory.write16(base + 0x1A8, uint16_t(tsa >> 16));
    memory.write16(base + 0x1AA, uint16_t(tsa));
}

// Moves a block from RAM to sound memory through core 0. The copy is complete as soon as the CHCR
// write returns; only the interrupt is left over, as a request with a delay for the caller to
// take.
TEST(IopMemory, Spu2DmaStartCopiesIntoSoundMemoryAndRaisesItsInterrupt) {
    auto memory = std::make_unique<IopMemory>();
    // 7 is odd, so the 256 byte values are all different and a shifted or repeated copy can't
    // match.
    for (uint32_t i = 0; i < 256; ++i) memory->write8(0x10000 + i, uint8_t(i * 7 + 1));
    setTransferAddress(*memory, 0, 0x2000);
    // 4 blocks of 0x10 words make 64 words, which is 256 bytes or 128 sound memory halfwords.
    memory->write32(kBcr4, 0x00040010);
    memory->write32(kMadr4, 0x10000);
    // Must come last: bit 24 starts the transfer with the BCR and MADR values already stored. Bit
    // 0 selects RAM to sound memory.
    memory->write32(kChcr4, 0x01000001);

    EXPECT_EQ(memory->read32(kChcr4), 0x00000001u) << "the channel reads as finished";
    EXPECT_NE(memory->read16(0x1F900344) & 0x80, 0) << "the core's status shows the DMA";
    Spu2& spu = memory->spu2();
    for (uint32_t i = 0; i < 128; ++i) {
        ASSERT_EQ(spu.soundMemory(0x2000 + i), memory->read16(0x10000 + 2 * i)) << "halfword " << i;
    }
    EXPECT_EQ(spu.soundMemory(0x2000 + 128), 0u) << "64 words move, no more";
    // The transfer address counts halfwords, so it advances by 128 rather than 256.
    EXPECT_EQ(spu.transferAddress(0), 0x2000u + 128);
    const IopMemory::InterruptRequest request = memory->takeInterruptRequest();
    EXPECT_TRUE(request.pending);
    EXPECT_EQ(request.line, 36);
    EXPECT_EQ(request.delay, 128u);
    EXPECT_FALSE(memory->takeInterruptRequest().pending) << "taking clears it";
}

// Runs several cases on one object, so each takes its interrupt request before the next starts.
// The delay is not simply proportional to the size: one word gives 64, while 64 words give 128.
TEST(IopMemory, Spu2DmaCasesOnBothChannels) {
    auto memory = std::make_unique<IopMemory>();
    Spu2& spu = memory->spu2();

    // Core 1, BCR 0: one word, delay 64, line 40; sound memory back into RAM.
    setTransferAddress(*memory, 1, 0x500);
    memory->write16(0x1F9005AC, 0xBEEF);  // core 1 data port at TSA 0x500
    memory->write16(0x1F9005AC, 0xCAFE);
    // The two data port writes moved the address on by two halfwords, so it is set back to read
    // them again.
    setTransferAddress(*memory, 1, 0x500);
    memory->write32(kBcr7, 0);
    memory->write32(kMadr7, 0x80020000);
    // With bit 0 clear the data goes from sound memory to RAM. The first halfword lands in the low
    // half, giving 0xCAFEBEEF.
    memory->write32(kChcr7, 0x01000000);
    EXPECT_EQ(memory->read32(0x20000), 0xCAFEBEEFu);
    IopMemory::InterruptRequest request = memory->takeInterruptRequest();
    EXPECT_TRUE(request.pending);
    EXPECT_EQ(request.line, 40);
    EXPECT_EQ(request.delay, 64u);
    EXPECT_NE(memory->read16(0x1F900744) & 0x80, 0);

    // A write without the start bit only stores the word.
    memory->write32(kChcr7, 0x00000001);
    EXPECT_FALSE(memory->takeInterruptRequest().pending);

    // A transfer that would run past the end of RAM moves nothing but completes.
    setTransferAddress(*memory, 0, 0x100);
    // Only 16 bytes remain from here to the end of RAM, while the BCR below asks for 64 words, or
    // 256 bytes.
    memory->write32(kMadr4, 0x1FFFF0);
    memory->write32(kBcr4, 0x00010040);
    memory->write32(kChcr4, 0x01000001);
    EXPECT_EQ(spu.transferAddress(0), 0x100u);
    request = memory->takeInterruptRequest();
    EXPECT_TRUE(request.pending);
    // The delay follows the requested 64 words even though none were copied.
    EXPECT_EQ(request.delay, 128u);

    // With AutoDMA on for core 0 the SPU2 streams the data: no request.
    memory->write16(0x1F9001B0, 1);
    memory->write32(kMadr4, 0x10000);
    // BCR still holds 0x00010040 from the previous case. CHCR reads as finished here too, so the
    // missing request is what sets this path apart.
    memory->write32(kChcr4, 0x01000001);
    EXPECT_TRUE(spu.autoDmaActive(0));
    EXPECT_FALSE(memory->takeInterruptRequest().pending);
    EXPECT_EQ(memory->read32(kChcr4), 0x00000001u);

    // The spu reference from the start of the test is used again afterwards, so reset has to keep
    // the same Spu2 object.
    memory->reset();
    EXPECT_FALSE(spu.autoDmaActive(0));
    EXPECT_EQ(memory->read32(kChcr4), 0u) << "reset empties the register store";
}

}  // namespace
}  // namespace vektest
