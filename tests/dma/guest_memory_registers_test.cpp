/*
 * Checks the rules behind GuestMemory's I/O registers: which written bits clear, toggle or stay,
 * and which reads are computed instead of stored. Each test starts from a newly initialised
 * GuestMemory with the graphics path installed, then drives writeIORegister and readIORegister.
 * Where stored state and read result may differ, the tests look into ioRegisters, vif1Registers or
 * gsPrivileged directly, and they set those directly to prepare a state without running the write
 * rules.
 */
#include <gtest/gtest.h>

#include "runtime/guest_memory.h"
#include "dma/path.h"

namespace {

class GuestMemoryRegisters : public ::testing::Test {
protected:
    // A channel start reaches the graphics data path (dma/) through its entries.
    void SetUp() override {
        ASSERT_TRUE(memory.initialize(0x10000));
        installGraphicsPath(memory);
    }
    GuestMemory memory;
};

// Ones written to bits 0-9 clear status, ones written to bits 16-25 flip masks, and bit 31 is then
// worked out from the result. With 0x00000001 before and 0x00010000 written, mask bit 16 turns on
// over status bit 0, so 0x80010001 is left.
TEST_F(GuestMemoryRegisters, DStatWritesClearStatusToggleMasksAndRecomputeTheInterruptBit) {
    struct Case {
        uint32_t before;
        uint32_t written;
        uint32_t after;
    };
    const Case cases[] = {
        {0x00010001, 0x00000001, 0x00010000},  // status cleared
        {0x00010000, 0x00010000, 0x00000000},  // mask toggled off
        {0x00000001, 0x00010000, 0x80010001},  // mask toggled on over a set status: bit 31
        {0x80010001, 0x00000002, 0x80010001},  // unrelated clear keeps bit 31
        {0x80010001, 0x00000001, 0x00010000},  // status gone: bit 31 gone
        {0x7C00FC00, 0xFFFFFFFF, 0x7FFFFC00},  // bits 10-15 and 26-30 are kept
        {0x00000004, 0x00000000, 0x00000004},
    };
    for (const Case& c : cases) {
        // Goes straight into the map, because writeIORegister would apply the clear and toggle
        // rules to the starting value.
        memory.ioRegisters[io_reg::kDStat] = c.before;
        memory.writeIORegister(io_reg::kDStat, c.written);
        EXPECT_EQ(memory.readIORegister(io_reg::kDStat), c.after) << std::hex << c.before << " " << c.written;
    }
}

// The low four bits of a read come from other state: bit 1 from path3Masked, bits 0 and 2 from the
// mode register, bit 3 from the control register. After 0x0300000F is written, the last read still
// gives 0x03000001, since just mode bit 0 is left set.
TEST_F(GuestMemoryRegisters, GifStatCombinesItsSources) {
    EXPECT_EQ(memory.readIORegister(io_reg::kGifStat), 0u);
    memory.path3Masked = 1;
    EXPECT_EQ(memory.readIORegister(io_reg::kGifStat), 0x2u);  // M3P though never written
    memory.writeIORegister(io_reg::kGifStat, 0x0300000F);
    memory.writeIORegister(io_reg::kGifMode, 0xFF);
    memory.writeIORegister(io_reg::kGifCtrl, 0x8);
    EXPECT_EQ(memory.readIORegister(io_reg::kGifStat), 0x0300000Fu);
    memory.path3Masked = 0;
    memory.writeIORegister(io_reg::kGifMode, 0x1);
    memory.writeIORegister(io_reg::kGifCtrl, 0);
    EXPECT_EQ(memory.readIORegister(io_reg::kGifStat), 0x03000001u);
}

TEST_F(GuestMemoryRegisters, IpuControlRegisters) {
    EXPECT_EQ(memory.readIORegister(io_reg::kIpuBp), 0u);
    EXPECT_EQ(memory.ioRegisters.count(io_reg::kIpuBp), 1u);  // created on read
    memory.writeIORegister(io_reg::kIpuCmd, 5);
    memory.writeIORegister(io_reg::kIpuTop, 6);
    memory.writeIORegister(io_reg::kIpuCtrl, 0x80000123);
    EXPECT_EQ(memory.ioRegisters.at(io_reg::kIpuCtrl), 0x123u);
    memory.ioRegisters[io_reg::kIpuCtrl] = 0x80000001;
    EXPECT_EQ(memory.readIORegister(io_reg::kIpuCtrl), 1u);  // never busy
    EXPECT_EQ(memory.readIORegister(io_reg::kIpuCmd), 5u);
    memory.writeIORegister(io_reg::kIpuCtrl, 1u << 30);  // RST
    EXPECT_EQ(memory.readIORegister(io_reg::kIpuCmd), 0u);
    EXPECT_EQ(memory.readIORegister(io_reg::kIpuTop), 0u);
    memory.writeIORegister(0x10002004, 9);
    EXPECT_EQ(memory.readIORegister(0x10002004), 0u);
}

TEST_F(GuestMemoryRegisters, FixedAnswersAndPlainStorage) {
    // These addresses are written first so that a fixed answer can be told from plain storage,
    // which would give back the 1.
    memory.writeIORegister(0x1000F230, 1);
    memory.writeIORegister(0x1000F250, 1);
    memory.writeIORegister(0x10000280, 1);
    EXPECT_EQ(memory.readIORegister(0x1000F230), 0x60000u);
    EXPECT_EQ(memory.readIORegister(0x1000F240), 0xF0000002u);
    EXPECT_EQ(memory.readIORegister(0x1000F250), 0u);
    EXPECT_EQ(memory.readIORegister(0x10000280), 0u);
    memory.writeIORegister(0x1000F520, 0xABC);
    EXPECT_EQ(memory.readIORegister(0x1000F520), 0xABCu);
    EXPECT_EQ(memory.readIORegister(0x1000F600), 0u);
    EXPECT_EQ(memory.ioRegisters.count(0x1000F600), 0u);  // not created
}

TEST_F(GuestMemoryRegisters, ChannelControlReadsBackFinished) {
    memory.writeIORegister(io_reg::kDmaSif0, 0x105);  // SIF0: stored only
    // This read is what drops STR (bit 8) and leaves 0x5 in the map, so the map check has to come
    // after it.
    EXPECT_EQ(memory.readIORegister(io_reg::kDmaSif0), 0x5u);
    EXPECT_EQ(memory.ioRegisters.at(io_reg::kDmaSif0), 0x5u);
    EXPECT_EQ(memory.dmaStartCount, 1u);
}

TEST_F(GuestMemoryRegisters, Vif1RegisterWritesFollowTheState) {
    const uint64_t vifWrites = memory.vifWriteCount;
    // Sets MRK (0x40) together with bits 8-13, so the MARK write and STC can be seen to clear
    // separate parts.
    memory.vif1Registers.stat = 0x3F40;
    memory.writeIORegister(io_reg::kVif1Mark, 0x12345);
    EXPECT_EQ(memory.vif1Registers.mark, 0x2345u);
    EXPECT_EQ(memory.vif1Registers.stat, 0x3F00u);  // MRK cleared
    memory.writeIORegister(io_reg::kVif1Fbrst, 8);    // STC
    EXPECT_EQ(memory.vif1Registers.stat, 0u);
    // All-ones writes show how many bits each field keeps, such as 16 for CYCLE and 10 for TOP.
    memory.writeIORegister(io_reg::kVif1Cycle, 0xFFFFFFFF);
    memory.writeIORegister(io_reg::kVif1Mode, 0xFFFFFFFF);
    memory.writeIORegister(io_reg::kVif1Num, 0xFFFFFFFF);
    memory.writeIORegister(io_reg::kVif1Mask, 0xFFFFFFFF);
    memory.writeIORegister(io_reg::kVif1Top, 0xFFFFFFFF);
    memory.writeIORegister(io_reg::kVif1Base, 0xFFFFFFFF);
    EXPECT_EQ(memory.vif1Registers.cycle, 0xFFFFu);
    EXPECT_EQ(memory.vif1Registers.mode, 3u);
    EXPECT_EQ(memory.vif1Registers.num, 0xFFu);
    EXPECT_EQ(memory.vif1Registers.mask, 0xFFFFFFFFu);
    EXPECT_EQ(memory.vif1Registers.top, 0x3FFu);
    EXPECT_EQ(memory.vif1Registers.base, 0x3FFu);
    EXPECT_EQ(memory.ioRegisters.at(io_reg::kVif1Top), 0xFFFFFFFFu);  // the map keeps the raw value

    memory.path3Masked = 1;
    memory.writeIORegister(io_reg::kVif1Fbrst, 1);  // RST
    EXPECT_EQ(memory.vif1Registers.mask, 0u);
    EXPECT_EQ(memory.vif1Registers.top, 0u);
    EXPECT_EQ(memory.path3Masked, 0);
    memory.writeIORegister(0x10003800, 1);  // VIF0: counted only
    // Eight writes up to BASE, the reset and the VIF0 write make ten; direct changes to
    // vif1Registers do not count.
    EXPECT_EQ(memory.vifWriteCount, vifWrites + 10);
}

TEST_F(GuestMemoryRegisters, GsPrivilegedThroughTheRegisterOperations) {
    // CSR is 64 bits wide and is written as two 32-bit halves. A one in the low half clears its
    // bit, so 3 becomes 2, while the high half is simply replaced, so 5 becomes 9.
    memory.gsPrivileged.store(kGsCsr, 0x0000000500000003ull);
    EXPECT_EQ(memory.readIORegister(0x12001004), 5u);
    memory.writeIORegister(0x12001000, 0x1);  // clears bit 0 only
    EXPECT_EQ(memory.gsPrivileged.load(kGsCsr), 0x0000000500000002ull);
    memory.writeIORegister(0x12001004, 9);
    EXPECT_EQ(memory.gsPrivileged.load(kGsCsr), 0x0000000900000002ull);
    memory.writeIORegister(0x120000E0, 0x00FF00FF);  // BGCOLOR
    EXPECT_EQ(memory.gsPrivileged.load(kGsBgcolor), 0x00FF00FFu);
    EXPECT_EQ(memory.ioRegisters.at(0x120000E0), 0x00FF00FFu);
    memory.writeIORegister(0x12000008, 1);  // no register there
    EXPECT_EQ(memory.readIORegister(0x12000008), 0u);
    // The write to the address without a register counts too; the direct store into gsPrivileged
    // does not.
    EXPECT_EQ(memory.gsWriteCount, 4u);
}

}  // namespace
