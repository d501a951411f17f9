#pragma once
// kovu::iop::detail::IopMemory: the IOP's address space as the emulator sees
// it. 2 MB of RAM with a map of the bytes written or allocated since reset,
// the 1 KB scratchpad, the SPU2's 16-bit register window, the interrupt
// controller (I_STAT, I_MASK, I_CTRL), a store for every other hardware
// register, the start of SPU2 DMA on channels 4 and 7, and the first-fit
// block allocator over 0x120000-0x1F0000.
//
// Every address is first reduced to its physical address (& 0x1FFFFFFF), so
// all segments see the same memory; RAM is not mirrored above 0x1FFFFF.

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "audio/spu2.h"

namespace kovu::iop::detail {

class IopMemory {
public:
    static constexpr uint32_t kRamSize = 0x200000;
    static constexpr uint32_t kScratchpadBase = 0x1F800000;
    static constexpr uint32_t kScratchpadSize = 0x400;
    static constexpr uint32_t kIStat = 0x1F801070;
    static constexpr uint32_t kIMask = 0x1F801074;
    static constexpr uint32_t kICtrl = 0x1F801078;
    static constexpr uint32_t kSpu2Base = 0x1F900000;
    static constexpr uint32_t kSpu2End = 0x1F9007FF;
    static constexpr uint32_t kDma4Chcr = 0x1F8010C8;  // SPU2 core 0
    static constexpr uint32_t kDma7Chcr = 0x1F801508;  // SPU2 core 1
    static constexpr uint32_t kAllocatorBase = 0x120000;
    static constexpr uint32_t kAllocatorEnd = 0x1F0000;

    struct InterruptRequest {
        int32_t line = 0;
        uint64_t delay = 0;
        bool pending = false;
    };
    struct Block {
        uint32_t address = 0;
        uint32_t size = 0;
    };

    IopMemory();
    IopMemory(const IopMemory&) = delete;
    IopMemory& operator=(const IopMemory&) = delete;

    void reset();

    static constexpr uint32_t physicalAddress(uint32_t address) { return address & 0x1FFFFFFF; }

    uint8_t read8(uint32_t address);
    uint16_t read16(uint32_t address);
    uint32_t read32(uint32_t address);
    // Stores: aligned RAM, the common case, is served inline before any
    // other test; the rest goes through the decoding.
    void write8(uint32_t address, uint8_t value) {
        const uint32_t p = physicalAddress(address);
        if (p < kRamSize) {
            ram_[p] = value;
            written_[p] = 1;
            return;
        }
        write8Slow(address, value);
    }
    void write16(uint32_t address, uint16_t value) {
        const uint32_t p = physicalAddress(address);
        if ((address & 1) == 0 && p <= kRamSize - 2) {
            std::memcpy(ram_.get() + p, &value, 2);
            std::memcpy(written_.get() + p, "\1\1", 2);
            return;
        }
        write16Slow(address, value);
    }
    void write32(uint32_t address, uint32_t value) {
        const uint32_t p = physicalAddress(address);
        if ((address & 3) == 0 && p <= kRamSize - 4) {
            std::memcpy(ram_.get() + p, &value, 4);
            std::memcpy(written_.get() + p, "\1\1\1\1", 4);
            return;
        }
        write32Slow(address, value);
    }

    // Hardware registers by physical address: the SPU2 window as two 16-bit
    // halves, the interrupt controller, else the register store.
    uint32_t readRegister32(uint32_t physical);
    void writeRegister32(uint32_t physical, uint32_t value);

    // Copies between IOP RAM and a host buffer. Refused (false) when the
    // physical range leaves RAM or a non-empty copy has no buffer.
    bool readBlock(uint32_t address, void* destination, uint32_t length) const;
    bool writeBlock(uint32_t address, const void* source, uint32_t length);
    bool zeroBlock(uint32_t address, uint32_t length);
    // Whether every byte of the range was written or allocated since reset.
    bool isWritten(uint32_t address, uint32_t length) const;
    // Bytes from address up to the first 0 or maxLength bytes.
    std::string readString(uint32_t address, uint32_t maxLength);

    // The request raised by the last SPU2 DMA start, cleared by taking it.
    // Taking it also answers for the lines the SPU2 raised during the
    // accesses since (Spu2::takeInterrupt gives those).
    InterruptRequest takeInterruptRequest();
    // Whether such a request waits, or an access to the SPU2 left an
    // interrupt of its own pending; asked after every step without taking it.
    bool interruptRequestPending() const { return requestWaiting_; }

    // First fit in 16-byte units, or exactly at fixedAddress when that is not
    // 0 (no block can start at 0); 0 on failure.
    uint32_t allocIopBlock(uint32_t size, uint32_t alignment, uint32_t fixedAddress = 0);
    bool freeIopBlock(uint32_t address);
    uint32_t largestFreeBlock() const;
    std::optional<Block> findBlock(uint32_t address) const;
    const std::vector<Block>& blocks() const { return blocks_; }

    // Direct access for the interpreter's aligned fast paths and the loader.
    uint8_t* ram() { return ram_.get(); }
    const uint8_t* ram() const { return ram_.get(); }
    Spu2& spu2() { return spu2_; }
    uint32_t iStat() const { return iStat_; }
    uint32_t iMask() const { return iMask_; }
    uint32_t iCtrl() const { return iCtrl_; }
    // Sets I_STAT bits, as a device raising its interrupt line does.
    void raiseInterruptStatus(uint32_t bits) { iStat_ |= bits; }

    // Whether [physical, physical + length) lies inside RAM.
    static constexpr bool inRam(uint32_t physical, uint64_t length) {
        return physical <= kRamSize && length <= kRamSize - physical;
    }

private:
    static constexpr bool inScratchpad(uint32_t physical) {
        return physical >= kScratchpadBase && physical < kScratchpadBase + kScratchpadSize;
    }
    static constexpr bool inSpu2Window(uint32_t physical) { return (physical & 0x1FFFF800) == kSpu2Base; }
    void markWritten(uint32_t physical, uint32_t length) { std::memset(written_.get() + physical, 1, length); }
    void write8Slow(uint32_t address, uint8_t value);
    void write16Slow(uint32_t address, uint16_t value);
    void write32Slow(uint32_t address, uint32_t value);
    void startSpu2Dma(uint32_t chcrAddress, uint32_t value);
    // Every access to the SPU2 goes through these: the mix catching up to it
    // may raise an interrupt, which the IOP then takes after the step.
    uint16_t readSpu2(uint32_t reg) {
        const uint16_t value = spu2_.readRegister(reg);
        requestWaiting_ |= spu2_.interruptPending();
        return value;
    }
    void writeSpu2(uint32_t reg, uint16_t value) {
        spu2_.writeRegister(reg, value);
        requestWaiting_ |= spu2_.interruptPending();
    }
    uint32_t storedRegister(uint32_t physical) const;

    std::unique_ptr<uint8_t[]> ram_;
    std::unique_ptr<uint8_t[]> written_;
    std::unique_ptr<uint8_t[]> scratchpad_;
    std::unordered_map<uint32_t, uint32_t> registers_;
    std::vector<Block> blocks_;
    uint32_t iStat_ = 0;
    uint32_t iMask_ = 0;
    uint32_t iCtrl_ = 1;
    InterruptRequest interruptRequest_;
    bool requestWaiting_ = false;
    Spu2 spu2_;
};

}  // namespace kovu::iop::detail
