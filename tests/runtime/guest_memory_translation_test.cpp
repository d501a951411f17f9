/*
 * Checks how guest addresses turn into physical ones. Fixed regions are worked out from the
 * address alone, while the 0xC0000000 and 0xD0000000 addresses used here depend on TLB entries
 * that a test writes first. The fixture gives each test its own GuestMemory object. After
 * tlbWrite, a test looks at the outcome through translateAddress, tlbProbe or tlbRead, and a TLB
 * miss shows up as a std::runtime_error.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "runtime/guest_memory.h"

namespace {

struct TranslationCase {
    uint32_t address;
    uint32_t physical;
};

class GuestMemoryTranslation : public ::testing::Test {
protected:
    GuestMemory memory;
};

TEST_F(GuestMemoryTranslation, EveryUnmappedRegion) {
    // The regions keep different numbers of low bits: the mirror 0x3FFFFFFF keeps 25 and gives
    // 0x1FFFFFF, while 0xBFFFFFFF keeps 29 and gives 0x1FFFFFFF.
    const TranslationCase cases[] = {
        {0x70000000, 0x0},        {0x70003FFC, 0x3FFC},      // scratchpad
        {0xF0001000, 0x1000},     {0xF0003FFF, 0x3FFF},      // scratchpad with the top bit set
        {0x70004000, 0x70004000},                            // past the scratchpad: unchanged
        {0x20100000, 0x100000},   {0x3FFFFFFF, 0x1FFFFFF},   // RDRAM mirrors
        {0x80100000, 0x100000},   {0xA0000010, 0x10},        // KSEG0 / KSEG1
        {0xB0003020, 0x10003020}, {0xBFFFFFFF, 0x1FFFFFFF},
        {0x00100000, 0x00100000}, {0x12001000, 0x12001000},  // plain physical
        {0x1FFFFFFF, 0x1FFFFFFF},
    };
    for (const TranslationCase& c : cases) {
        EXPECT_EQ(memory.translateAddress(c.address), c.physical) << std::hex << c.address;
    }
}

TEST_F(GuestMemoryTranslation, ScratchpadAddressClass) {
    // The class is the 16 KB from 0x70000000 with bit 31 ignored, so 0xF0000010 belongs to it and
    // the bytes just before and after do not.
    EXPECT_TRUE(GuestMemory::isScratchpadAddress(0x70000000));
    EXPECT_TRUE(GuestMemory::isScratchpadAddress(0x70003FFF));
    EXPECT_TRUE(GuestMemory::isScratchpadAddress(0xF0000010));
    EXPECT_FALSE(GuestMemory::isScratchpadAddress(0x70004000));
    EXPECT_FALSE(GuestMemory::isScratchpadAddress(0x6FFFFFFF));
    EXPECT_FALSE(GuestMemory::isScratchpadAddress(0x30000000));
}

TEST_F(GuestMemoryTranslation, TlbHitAndMiss) {
    ASSERT_TRUE(memory.tlbWrite(0, 0xC0000000, 0x00100, 0, true));
    // Frame 0x00100 counts 4 KB pages, so the base is 0x100000 and the low 12 bits 0xABC are added
    // to it.
    EXPECT_EQ(memory.translateAddress(0xC0000ABC), 0x100ABCu);
    try {
        memory.translateAddress(0xC0001000);
        FAIL() << "no TLB miss";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "TLB miss for address: 0xc0001000");
    }
}

TEST_F(GuestMemoryTranslation, TlbEntriesTriedInIndexOrderAndInvalidOnesSkipped) {
    // All three entries cover the same page. Entry 3 is not valid and entry 5 comes before 7, so
    // frame 0x00300 gives 0x300010.
    ASSERT_TRUE(memory.tlbWrite(3, 0xD0000000, 0x00200, 0, false));
    ASSERT_TRUE(memory.tlbWrite(5, 0xD0000000, 0x00300, 0, true));
    ASSERT_TRUE(memory.tlbWrite(7, 0xD0000000, 0x00400, 0, true));
    EXPECT_EQ(memory.translateAddress(0xD0000010), 0x300010u);
    EXPECT_EQ(memory.tlbProbe(0xD0000FFF), 5);
    EXPECT_EQ(memory.tlbProbe(0xD0001000), -1);
}

TEST_F(GuestMemoryTranslation, PageMaskWidensThePage) {
    // Mask 0x1FFE000 keeps bits 0-24 of the address inside the page.
    ASSERT_TRUE(memory.tlbWrite(0, 0xC0000000, 0x00000, 0x1FFE000, true));
    EXPECT_EQ(memory.translateAddress(0xC1234568), 0x1234568u);
    // This address differs from the entry in bit 25, the first bit above the page offset, so it
    // misses.
    EXPECT_THROW(memory.translateAddress(0xC2000000), std::runtime_error);
}

TEST_F(GuestMemoryTranslation, TlbStorageKeepsOnlyItsFieldsAndRefusesIndex48) {
    // Nearly all bits are set on input to show which are stored: the page loses its low 12, the
    // frame keeps 20 and the mask keeps bits 13 to 24.
    ASSERT_TRUE(memory.tlbWrite(47, 0xC0000FFF, 0xFFFFFFFF, 0xFFFFFFFF, true));
    GuestTlbEntry entry;
    ASSERT_TRUE(memory.tlbRead(47, entry));
    EXPECT_EQ(entry.virtualPage, 0xC0000000u);
    EXPECT_EQ(entry.frameNumber, 0xFFFFFu);
    EXPECT_EQ(entry.pageMask, 0x1FFE000u);
    EXPECT_EQ(entry.valid, 1);
    EXPECT_FALSE(memory.tlbWrite(48, 0xC0000000, 1, 0, true));
    EXPECT_FALSE(memory.tlbRead(48, entry));
}

TEST_F(GuestMemoryTranslation, InitializeClearsTheTlb) {
    ASSERT_TRUE(memory.tlbWrite(0, 0xC0000000, 0x100, 0, true));
    ASSERT_TRUE(memory.initialize(GuestMemory::kRdramSize));
    EXPECT_THROW(memory.translateAddress(0xC0000000), std::runtime_error);
}

}  // namespace
