#pragma once
// Spu2: the PS2's sound processor as the IOP sees it: 2 MiB of sound memory
// counted in halfwords, the 2 KiB register file of both cores, the transfer
// address that DMA and the data port advance, the IRQ address watch and the
// queue of pending interrupts that the IOP collects after every tick.
//
// The IOP memory holds the one Spu2 by value and forwards its register window
// (0x1F900000-0x1F9007FF) and the DMA channels 4 and 7 to it. Voices and the
// mixer are not here yet: key-on and key-off are stored only and tick counts
// its calls.

#include <cstdint>
#include <memory>

class Spu2 {
public:
    static constexpr uint32_t kSoundMemoryHalfwords = 0x100000;  // 2 MiB
    static constexpr uint32_t kRegisterHalfwords = 0x400;        // 2 KiB

    Spu2();
    // Zeroes sound memory, the register file and both cores, and drops
    // pending interrupts.
    void reset();

    // A 16-bit register; only address & 0x7FE counts and bit 0x400 of it
    // selects core 1, so the full IOP address and the bare offset both work.
    uint16_t readRegister(uint32_t address) const;
    void writeRegister(uint32_t address, uint16_t value);

    // Moves words 32-bit words between IOP RAM (iopRam, iopRamSize bytes) at
    // madr and sound memory at the core's transfer address. toSpu copies IOP
    // RAM into sound memory. True when the transfer is done (also when it
    // would run past the end of IOP RAM: nothing moves then); false when it
    // becomes an AutoDMA stream (toSpu with the core's ADMAS bit set).
    bool dmaTransfer(int core, uint8_t* iopRam, uint32_t iopRamSize, uint32_t madr, uint32_t words, bool toSpu);

    // Called once at the start of every IOP slice.
    void tick();
    // The lowest pending interrupt as an IOP line (bit 4 → 36, bit 8 → 40,
    // any other bit its own index), cleared; -1 when none is pending.
    int32_t takeInterrupt();

    uint16_t soundMemory(uint32_t halfword) const { return memory_[halfword & (kSoundMemoryHalfwords - 1)]; }
    uint32_t transferAddress(int core) const { return cores_[core & 1].tsa; }
    bool autoDmaActive(int core) const { return cores_[core & 1].autoDma.active; }
    uint32_t tickCalls() const { return tickCalls_; }

private:
    struct AutoDma {
        bool active = false;
        uint32_t ramSize = 0;
        uint32_t position = 0;
        uint32_t remaining = 0;
    };
    struct Core {
        uint32_t tsa = 0;
        uint32_t irqa = 0;
        AutoDma autoDma;
    };

    uint16_t& file(uint32_t offset) { return registers_[(offset & 0x7FE) >> 1]; }
    uint16_t fileValue(uint32_t offset) const { return registers_[(offset & 0x7FE) >> 1]; }
    void checkIrqAddress(uint32_t address, uint32_t length);

    std::unique_ptr<uint16_t[]> memory_;
    uint16_t registers_[kRegisterHalfwords] = {};
    Core cores_[2];
    uint32_t pendingInterrupts_ = 0;
    uint32_t tickCalls_ = 0;
};
