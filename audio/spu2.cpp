#include "audio/spu2.h"

#include <algorithm>
#include <cstring>

// Register offsets inside one core's half of the window (core 1 adds 0x400).
namespace {
constexpr uint32_t kAttr = 0x19A;
constexpr uint32_t kIrqaHigh = 0x19C;
constexpr uint32_t kIrqaLow = 0x19E;
constexpr uint32_t kTsaHigh = 0x1A8;
constexpr uint32_t kTsaLow = 0x1AA;
constexpr uint32_t kDataPort = 0x1AC;
constexpr uint32_t kAdmas = 0x1B0;
constexpr uint32_t kStatx = 0x344;
constexpr uint32_t kVolumeBlock = 0x760;  // from here on every register is file only
constexpr uint32_t kIrqInfo = 0x7C2;
constexpr uint32_t kAddressMask = 0xFFFFF;

constexpr uint32_t kPendingIrq = 1u << 9;
}  // namespace

Spu2::Spu2() : memory_(std::make_unique<uint16_t[]>(kSoundMemoryHalfwords)) { reset(); }

void Spu2::reset() {
    std::fill_n(memory_.get(), kSoundMemoryHalfwords, uint16_t(0));
    std::fill(std::begin(registers_), std::end(registers_), uint16_t(0));
    cores_[0] = Core{};
    cores_[1] = Core{};
    pendingInterrupts_ = 0;
}

uint16_t Spu2::readRegister(uint32_t address) const {
    const uint32_t offset = address & 0x7FE;
    if (offset >= kVolumeBlock) return fileValue(offset);
    const Core& core = cores_[offset >> 10];
    switch (offset & 0x3FE) {
        case kTsaHigh: return uint16_t((core.tsa >> 16) & 0xF);
        case kTsaLow: return uint16_t(core.tsa & 0xFFFF);
        default: return fileValue(offset);
    }
}

void Spu2::writeRegister(uint32_t address, uint16_t value) {
    const uint32_t offset = address & 0x7FE;
    file(offset) = value;
    if (offset >= kVolumeBlock) return;
    const uint32_t coreIndex = offset >> 10;
    const uint32_t coreBase = coreIndex << 10;
    Core& core = cores_[coreIndex];
    switch (offset & 0x3FE) {
        case kAttr:
            if ((value & 0x40) == 0) {
                file(coreBase + kStatx) &= uint16_t(~0x40u);
                file(kIrqInfo) &= uint16_t(~(1u << (2 + coreIndex)));
            }
            break;
        case kIrqaHigh: core.irqa = (core.irqa & 0xFFFF) | (uint32_t(value & 0xF) << 16); break;
        case kIrqaLow: core.irqa = (core.irqa & 0xF0000) | value; break;
        case kTsaHigh: core.tsa = (core.tsa & 0xFFFF) | (uint32_t(value & 0xF) << 16); break;
        case kTsaLow: core.tsa = (core.tsa & 0xF0000) | value; break;
        case kDataPort:
            checkIrqAddress(core.tsa, 1);
            memory_[core.tsa] = value;
            core.tsa = (core.tsa + 1) & kAddressMask;
            break;
        default: break;
    }
}

void Spu2::checkIrqAddress(uint32_t address, uint32_t length) {
    for (uint32_t c = 0; c < 2; ++c) {
        if ((fileValue((c << 10) + kAttr) & 0x40) == 0) continue;
        if (((cores_[c].irqa - address) & kAddressMask) >= length) continue;
        file((c << 10) + kStatx) |= 0x40;
        file(kIrqInfo) |= uint16_t(1u << (2 + c));
        pendingInterrupts_ |= kPendingIrq;
    }
}

bool Spu2::dmaTransfer(int coreIndex, uint8_t* iopRam, uint32_t iopRamSize, uint32_t madr, uint32_t words,
                       bool toSpu) {
    const uint32_t c = uint32_t(coreIndex) & 1;
    Core& core = cores_[c];
    const uint64_t bytes = uint64_t(words) * 4;
    if (toSpu && (fileValue((c << 10) + kAdmas) & (1u << c)) != 0) {
        // The mixer streams the data block by block; the channel's interrupt
        // comes when the last block begins.
        core.autoDma.active = true;
        core.autoDma.ramSize = iopRamSize;
        core.autoDma.position = iopRamSize != 0 ? madr & (iopRamSize - 1) : 0;
        core.autoDma.remaining = uint32_t(std::min<uint64_t>(bytes, 0xFFFFFFFFu));
        return false;
    }
    const uint32_t address = madr & 0x1FFFFF;
    if (iopRam == nullptr || uint64_t(address) + bytes > iopRamSize) return true;
    const uint32_t halfwords = uint32_t(bytes / 2);
    checkIrqAddress(core.tsa, halfwords);
    uint8_t* ram = iopRam + address;
    for (uint32_t i = 0; i < halfwords; ++i) {
        uint16_t& sound = memory_[(core.tsa + i) & kAddressMask];
        if (toSpu) {
            std::memcpy(&sound, ram + 2 * size_t(i), 2);
        } else {
            std::memcpy(ram + 2 * size_t(i), &sound, 2);
        }
    }
    core.tsa = (core.tsa + 2 * words) & kAddressMask;
    return true;
}

void Spu2::tick() { ++tickCalls_; }

int32_t Spu2::takeInterrupt() {
    if (pendingInterrupts_ == 0) return -1;
    const int bit = __builtin_ctz(pendingInterrupts_);
    pendingInterrupts_ &= pendingInterrupts_ - 1;
    if (bit == 4) return 36;
    if (bit == 8) return 40;
    return bit;
}
