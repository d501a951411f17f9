// The SPU2's register window as the IOP reaches it: the transfer address and
// data port, the IRQ address watch and the interrupt queue, and DMA.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "audio/spu2.h"

namespace vektest {
namespace {

// The tests drive an Spu2 through register writes and DMA calls, then check sound memory, the
// transfer address, the status bits and the interrupt queue. Each test builds its own Spu2, so no
// state passes between them. The transfer address has to be set first, because the data port and
// DMA both start from it and move it on. Core 1's registers lie 0x400 above core 0's.
constexpr uint32_t kWindow = 0x1F900000;

// The address is split over two registers, high half first: 0xFFFFF goes out as 0xF and then
// 0xFFFF.
void setTsa(Spu2& spu, uint32_t core, uint32_t tsa) {
    spu.writeRegister(kWindow + core * 0x400 + 0x1A8, uint16_t(tsa >> 16));
    spu.writeRegister(kWindow + core * 0x400 + 0x1AA, uint16_t(tsa));
}

TEST(Spu2, TheDataPortStoresAtTsaAndWrapsIt) {
    auto spu = std::make_unique<Spu2>();
    setTsa(*spu, 0, 0xFFFFF);
    spu->writeRegister(0x1AC, 0x1234);  // a bare offset works as the full address does
    EXPECT_EQ(spu->soundMemory(0xFFFFF), 0x1234);
    EXPECT_EQ(spu->transferAddress(0), 0u);
    EXPECT_EQ(spu->readRegister(kWindow + 0x1A8), 0);
    EXPECT_EQ(spu->takeInterrupt(), -1) << "no IRQ while ATTR bit 6 is clear";
}

TEST(Spu2, AnIrqAddressTouchedRaisesLineNineAndClearingAttrRemovesItsBits) {
    auto spu = std::make_unique<Spu2>();
    spu->writeRegister(kWindow + 0x400 + 0x19C, 0x0);  // core 1 IRQA = 0x00100
    spu->writeRegister(kWindow + 0x400 + 0x19E, 0x100);
    spu->writeRegister(kWindow + 0x400 + 0x19A, 0x40);
    setTsa(*spu, 1, 0x100);
    spu->writeRegister(kWindow + 0x400 + 0x1AC, 7);
    EXPECT_NE(spu->readRegister(0x744) & 0x40, 0);
    EXPECT_NE(spu->readRegister(0x7C2) & 0x8, 0);
    EXPECT_EQ(spu->takeInterrupt(), 9);
    EXPECT_EQ(spu->takeInterrupt(), -1);
    spu->writeRegister(kWindow + 0x400 + 0x19A, 0);
    EXPECT_EQ(spu->readRegister(0x744) & 0x40, 0);
    EXPECT_EQ(spu->readRegister(0x7C2) & 0x8, 0);

    // A plain DMA over the IRQ address is watched too.
    spu->writeRegister(kWindow + 0x400 + 0x19A, 0x40);
    std::vector<uint8_t> ram(0x200000, 0);
    // The length counts 32-bit words: 16 of them are 32 halfwords, 0xF0 to 0x10F, so the watched
    // 0x100 lies in the middle of the transfer and not at its start.
    setTsa(*spu, 1, 0xF0);
    EXPECT_TRUE(spu->dmaTransfer(1, ram.data(), 0x200000, 0x1000, 16, true));
    EXPECT_EQ(spu->takeInterrupt(), 9);
}

TEST(Spu2, DmaMovesHalfwordsBothWaysAndWrapsSoundMemory) {
    auto spu = std::make_unique<Spu2>();
    std::vector<uint8_t> ram(0x200000, 0);
    for (int i = 0; i < 8; ++i) ram[0x100 + i] = uint8_t(0x10 + i);
    setTsa(*spu, 0, 0xFFFFE);
    EXPECT_TRUE(spu->dmaTransfer(0, ram.data(), 0x200000, 0x80000100, 2, true)) << "only MADR's low 21 bits count";
    EXPECT_EQ(spu->soundMemory(0xFFFFE), 0x1110);
    EXPECT_EQ(spu->soundMemory(0xFFFFF), 0x1312);
    EXPECT_EQ(spu->soundMemory(0), 0x1514);
    EXPECT_EQ(spu->soundMemory(1), 0x1716);
    EXPECT_EQ(spu->transferAddress(0), 2u);

    // The first transfer left the address at 2, so it is set back before the same four halfwords
    // are read out to RAM.
    setTsa(*spu, 0, 0xFFFFE);
    EXPECT_TRUE(spu->dmaTransfer(0, ram.data(), 0x200000, 0x400, 2, false));
    EXPECT_EQ(ram[0x400], 0x10);
    EXPECT_EQ(ram[0x407], 0x17);

    // The transfer below would end at 0x1FFFFC + 8 = 0x200004, 4 bytes past the RAM.
    setTsa(*spu, 0, 0x40);
    EXPECT_TRUE(spu->dmaTransfer(0, ram.data(), 0x200000, 0x1FFFFC, 2, true)) << "past the end: done, nothing moved";
    EXPECT_EQ(spu->transferAddress(0), 0x40u);
}

}  // namespace
}  // namespace vektest
