#pragma once
// Addresses and layouts of the EE hardware registers that carry behaviour.

#include <cstdint>

namespace io_reg {

// GS privileged registers.
inline constexpr uint32_t kGsPrivilegedBegin = 0x12000000;
inline constexpr uint32_t kGsPrivilegedEnd = 0x12002000;  // exclusive

// Hardware register window.
inline constexpr uint32_t kHardwareBegin = 0x10000000;
inline constexpr uint32_t kHardwareEnd = 0x10010000;  // exclusive

// IPU.
inline constexpr uint32_t kIpuCmd = 0x10002000;
inline constexpr uint32_t kIpuCtrl = 0x10002010;
inline constexpr uint32_t kIpuBp = 0x10002020;
inline constexpr uint32_t kIpuTop = 0x10002030;

// GIF.
inline constexpr uint32_t kGifCtrl = 0x10003000;
inline constexpr uint32_t kGifMode = 0x10003010;
inline constexpr uint32_t kGifStat = 0x10003020;
inline constexpr uint32_t kGifStatFqcMask = 0x1F000000;  // bits 24-28

// VIF registers and FIFOs.
inline constexpr uint32_t kVif0RegsBegin = 0x10003800;
inline constexpr uint32_t kVif0RegsEnd = 0x10003A00;  // exclusive
inline constexpr uint32_t kVif1RegsBegin = 0x10003C00;
inline constexpr uint32_t kVif1RegsEnd = 0x10003E00;  // exclusive
inline constexpr uint32_t kVif1Stat = 0x10003C00;
inline constexpr uint32_t kVif1Fbrst = 0x10003C10;
inline constexpr uint32_t kVif1Mark = 0x10003C30;
inline constexpr uint32_t kVif1Cycle = 0x10003C40;
inline constexpr uint32_t kVif1Mode = 0x10003C50;
inline constexpr uint32_t kVif1Num = 0x10003C60;
inline constexpr uint32_t kVif1Mask = 0x10003C70;
inline constexpr uint32_t kVif1Code = 0x10003C80;
inline constexpr uint32_t kVif1Itops = 0x10003C90;
inline constexpr uint32_t kVif1Base = 0x10003CA0;
inline constexpr uint32_t kVif1Ofst = 0x10003CB0;
inline constexpr uint32_t kVif1Tops = 0x10003CC0;
inline constexpr uint32_t kVif1Itop = 0x10003CD0;
inline constexpr uint32_t kVif1Top = 0x10003CE0;
inline constexpr uint32_t kVif0Fifo = 0x10004000;
inline constexpr uint32_t kVif1Fifo = 0x10005000;

// DMA channel bases (the channel control register CHCR sits at the base).
inline constexpr uint32_t kDmaVif0 = 0x10008000;
inline constexpr uint32_t kDmaVif1 = 0x10009000;
inline constexpr uint32_t kDmaGif = 0x1000A000;
inline constexpr uint32_t kDmaIpuFrom = 0x1000B000;
inline constexpr uint32_t kDmaIpuTo = 0x1000B400;
inline constexpr uint32_t kDmaSif0 = 0x1000C000;
inline constexpr uint32_t kDmaSif1 = 0x1000C400;
inline constexpr uint32_t kDmaSif2 = 0x1000C800;
inline constexpr uint32_t kDmaSprFrom = 0x1000D000;
inline constexpr uint32_t kDmaSprTo = 0x1000D400;
// Offsets from a channel base.
inline constexpr uint32_t kDmaMadr = 0x10;
inline constexpr uint32_t kDmaQwc = 0x20;
inline constexpr uint32_t kDmaTadr = 0x30;
inline constexpr uint32_t kDmaAsr0 = 0x40;
inline constexpr uint32_t kDmaAsr1 = 0x50;
// CHCR fields.
inline constexpr uint32_t kChcrStr = 1u << 8;

// DMA controller.
inline constexpr uint32_t kDCtrl = 0x1000E000;
inline constexpr uint32_t kDStat = 0x1000E010;
inline constexpr uint32_t kDPcr = 0x1000E020;

// True for the ten channel control registers.
constexpr bool isChannelControl(uint32_t address) {
    switch (address) {
        case kDmaVif0: case kDmaVif1: case kDmaGif: case kDmaIpuFrom: case kDmaIpuTo:
        case kDmaSif0: case kDmaSif1: case kDmaSif2: case kDmaSprFrom: case kDmaSprTo:
            return true;
        default:
            return false;
    }
}

// DMAC channel number of VIF0 (0), VIF1 (1) and GIF (2); -1 for any other base.
constexpr int graphicsChannelIndex(uint32_t channelBase) {
    switch (channelBase) {
        case kDmaVif0: return 0;
        case kDmaVif1: return 1;
        case kDmaGif: return 2;
        default: return -1;
    }
}

}  // namespace io_reg

// The register record of one VIF: VIF1's as the guest's register writes and
// the VIF1 commands leave it, VIF0's as the VIF0 commands leave it.
struct VifRegisters {
    uint32_t stat = 0;  // bit 6 MRK, bit 7 DBF, bit 11 INT
    uint32_t fbrst = 0;
    uint32_t err = 0;
    uint32_t mark = 0;
    uint32_t cycle = 0;  // CL bits 0-7, WL bits 8-15
    uint32_t mode = 0;
    uint32_t num = 0;
    uint32_t mask = 0;
    uint32_t code = 0;
    uint32_t itops = 0;
    uint32_t base = 0;
    uint32_t ofst = 0;
    uint32_t tops = 0;
    uint32_t itop = 0;
    uint32_t top = 0;
    uint32_t row[4] = {};
    uint32_t col[4] = {};
};
