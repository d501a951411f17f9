#pragma once
// The building blocks of the GS packets eFont builds: GIF tags, A+D register writes and
// the register numbers it uses, and the upload of a packet through GIF DMA.

#include <cstddef>
#include <cstdint>
#include <vector>

class PS2Runtime;

namespace ps2_stubs::efont {

enum GsRegister : uint64_t {
    kGsPrim = 0x00,
    kGsRgbaq = 0x01,
    kGsUv = 0x03,
    kGsXyz2 = 0x05,
    kGsTex0 = 0x06,
    kGsTex1 = 0x14,
    kGsScissor = 0x40,
    kGsAlpha = 0x42,
    kGsTest = 0x47,
    kGsBitbltbuf = 0x50,
    kGsTrxpos = 0x51,
    kGsTrxreg = 0x52,
    kGsTrxdir = 0x53,
};

inline constexpr size_t kQuadwordBytes = 16;
inline constexpr uint64_t kTagEop = 1ull << 15;
inline constexpr uint64_t kTagRegList = 1ull << 58;
inline constexpr uint64_t kTagImage = 2ull << 58;
inline constexpr uint64_t kAddressData = 0xE;  // the A+D register descriptor

constexpr uint64_t tagRegisterCount(uint64_t count) { return count << 60; }

struct Quadword {
    uint64_t low;
    uint64_t high;
};

// PACKED tag with one A+D descriptor.
constexpr Quadword packedAddressDataTag(uint64_t loops, bool endOfPacket) {
    return {loops | (endOfPacket ? kTagEop : 0) | tagRegisterCount(1), kAddressData};
}
constexpr Quadword imageTag(uint64_t loops) { return {loops | kTagEop | kTagImage, 0}; }
constexpr Quadword addressData(GsRegister reg, uint64_t value) { return {value, reg}; }

void appendQuadword(std::vector<uint8_t>& packet, Quadword qword);

// Copies the packet into a 16-byte aligned guest heap block and starts GIF
// DMA on it (D2_MADR, D2_QWC, D2_CHCR = 0x101); with runNow the pending
// transfers run before this returns. The block goes back to the heap as soon
// as no pending transfer still has to read it. False, with nothing started,
// when the heap cannot give the block.
bool uploadThroughGif(PS2Runtime& runtime, const std::vector<uint8_t>& packet, bool runNow);

}  // namespace ps2_stubs::efont
