#pragma once
// The VU instruction timing model: per instruction word, which VF, VI and
// ACC lanes it reads and writes, with which latency and on which unit; and the
// decoded form of one 64-bit instruction pair.

#include <cstdint>

// Unit classes of VuUsage.
enum VuUnitClass : uint8_t {
    kVuClassNone = 0,
    kVuClassVector = 1,
    kVuClassLoadStore = 2,
    kVuClassDivider = 3,
    kVuClassEfu = 4,
    kVuClassInteger = 5,
    kVuClassBranch = 6,
    kVuClassXgkick = 7,
};

struct VuUsage {
    struct Read {
        uint8_t reg = 0;
        uint8_t mask = 0;
    };
    Read reads[2];
    uint8_t writeReg = 0;
    uint8_t writeMask = 0;
    uint8_t readCount = 0;
    uint16_t viReads = 0;   // bit n: reads VI n
    uint16_t viWrites = 0;  // bit n: writes VI n
    uint8_t accReads = 0;
    uint8_t accWrites = 0;
    uint8_t latency = 0;
    uint8_t viLatency = 0;  // when not 0, the latency of the VI result
    uint8_t unitClass = kVuClassNone;
    uint8_t waitsQ = 0;
    uint8_t waitsP = 0;
    uint8_t readsClip = 0;
    uint8_t writesClip = 0;
    uint8_t holdsOldVi = 0;
    uint8_t reserved = 0;

    // A mask of 0 adds nothing; a listed register widens its mask; a third
    // register is dropped.
    void addRead(uint32_t reg, uint8_t mask);
    // A register or mask of 0 sets nothing; the same register widens the
    // mask; a different register is ignored.
    void setWrite(uint32_t reg, uint8_t mask);
    uint8_t readMask(uint32_t reg) const;
    // Sets bit n for a VI register n other than 0.
    void addViRead(uint32_t reg) { if ((reg & 15) != 0) viReads |= uint16_t(1u << (reg & 15)); }
    void addViWrite(uint32_t reg) { if ((reg & 15) != 0) viWrites |= uint16_t(1u << (reg & 15)); }
};

struct VuDecodedPair {
    uint32_t lower = 0;
    uint32_t upper = 0;
    VuUsage lowerUsage;  // empty when the I bit is set
    VuUsage upperUsage;
    uint8_t iBit = 0;
    uint8_t eBit = 0;
    uint8_t mBit = 0;
    uint8_t dBit = 0;
    uint8_t tBit = 0;
    uint8_t sharedRegister = 0;  // the upper's write register when the lower reads or writes it
    uint8_t bothWrite = 0;       // the same register when the lower writes it too
};

VuUsage decodeUpperUsage(uint32_t upper);
VuUsage decodeLowerUsage(uint32_t unit, uint32_t lower);
// The pair at byte offset (lower word there, upper word 4 bytes on).
VuDecodedPair decodePair(uint32_t unit, const uint8_t* microMemory, uint32_t offset);

// Instruction word fields.
namespace vu_fields {
constexpr uint32_t dest(uint32_t w) { return (w >> 21) & 0xF; }
constexpr uint32_t ft(uint32_t w) { return (w >> 16) & 0x1F; }
constexpr uint32_t fs(uint32_t w) { return (w >> 11) & 0x1F; }
constexpr uint32_t fd(uint32_t w) { return (w >> 6) & 0x1F; }
constexpr uint32_t it(uint32_t w) { return (w >> 16) & 0xF; }
constexpr uint32_t is(uint32_t w) { return (w >> 11) & 0xF; }
constexpr uint32_t id(uint32_t w) { return (w >> 6) & 0xF; }
constexpr uint32_t bc(uint32_t w) { return w & 3; }
constexpr uint32_t fsf(uint32_t w) { return (w >> 21) & 3; }
constexpr uint32_t ftf(uint32_t w) { return (w >> 23) & 3; }
// The second-table number: bits 10-6 times 4 plus bits 1-0.
constexpr uint32_t special(uint32_t w) { return (((w >> 6) & 0x1F) << 2) | (w & 3); }
constexpr uint32_t lowerOp(uint32_t w) { return w >> 25; }
constexpr uint32_t function(uint32_t w) { return w & 0x3F; }
}  // namespace vu_fields
