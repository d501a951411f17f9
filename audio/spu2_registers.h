#pragma once
// Register offsets of the SPU2 window inside one core's half (core 1 adds
// 0x400), and the volume block, which lies at 0x760 for core 0 and 0x788
// for core 1.

#include <cstdint>

namespace spu2_reg {

// Voice n's parameters at 16 × n, its addresses at 0x1C0 + 12 × n.
inline constexpr uint32_t kVoiceRegistersEnd = 0x180;
inline constexpr uint32_t kVoll = 0x0, kVolr = 0x2, kPitch = 0x4, kAdsr1 = 0x6, kAdsr2 = 0x8, kEnvx = 0xA,
                          kVolxl = 0xC, kVolxr = 0xE;
inline constexpr uint32_t kAddressRegisters = 0x1C0;
inline constexpr uint32_t kAddressRegistersEnd = 0x1C0 + 12 * 24;
inline constexpr uint32_t kSsaHigh = 0x0, kSsaLow = 0x2, kLsaHigh = 0x4, kLsaLow = 0x6, kNaxHigh = 0x8,
                          kNaxLow = 0xA;

inline constexpr uint32_t kVmixl = 0x188, kVmixel = 0x18C, kVmixr = 0x190, kVmixer = 0x194;
inline constexpr uint32_t kMmix = 0x198;
inline constexpr uint32_t kAttr = 0x19A;
inline constexpr uint32_t kIrqaHigh = 0x19C, kIrqaLow = 0x19E;
inline constexpr uint32_t kKonLow = 0x1A0, kKonHigh = 0x1A2, kKoffLow = 0x1A4, kKoffHigh = 0x1A6;
inline constexpr uint32_t kTsaHigh = 0x1A8, kTsaLow = 0x1AA;
inline constexpr uint32_t kDataPort = 0x1AC;
inline constexpr uint32_t kAdmas = 0x1B0;
inline constexpr uint32_t kEsaHigh = 0x2E0, kEsaLow = 0x2E2;
inline constexpr uint32_t kEeaHigh = 0x33C;
inline constexpr uint32_t kEndxLow = 0x340, kEndxHigh = 0x342;
inline constexpr uint32_t kStatx = 0x344;

// Reverb work-area offsets, each a pair (high half first).
inline constexpr uint32_t kApf1Gap = 0x2E4, kApf2Gap = 0x2E8;
inline constexpr uint32_t kSameDst = 0x2EC, kComb1Src = 0x2F4, kComb2Src = 0x2FC, kSameSrc = 0x304;
inline constexpr uint32_t kCrossDst = 0x30C, kComb3Src = 0x314, kComb4Src = 0x31C, kCrossSrc = 0x324;
inline constexpr uint32_t kApf1Dst = 0x32C, kApf2Dst = 0x334;

inline constexpr uint32_t kVolumeBlock = 0x760;  // from here on every register is file only
inline constexpr uint32_t kVolumeBlockCore1 = 0x788;
inline constexpr uint32_t kMvoll = 0x0, kMvolr = 0x2, kEvoll = 0x4, kEvolr = 0x6, kAvoll = 0x8, kAvolr = 0xA,
                          kBvoll = 0xC, kBvolr = 0xE;
inline constexpr uint32_t kIirVol = 0x14, kComb1Vol = 0x16, kComb2Vol = 0x18, kComb3Vol = 0x1A, kComb4Vol = 0x1C,
                          kReflVol = 0x1E, kApf1Vol = 0x20, kApf2Vol = 0x22, kInVolL = 0x24, kInVolR = 0x26;
inline constexpr uint32_t kIrqInfo = 0x7C2;

inline constexpr uint32_t volumeBlock(uint32_t core) { return core == 0 ? kVolumeBlock : kVolumeBlockCore1; }

inline constexpr uint32_t kAddressMask = 0xFFFFF;
inline constexpr uint32_t kPendingDmaCore0 = 1u << 4;
inline constexpr uint32_t kPendingDmaCore1 = 1u << 8;
inline constexpr uint32_t kPendingSpuIrq = 1u << 9;

}  // namespace spu2_reg
