// The EE hardware registers: plain storage in the register map, except the
// timers, the GS privileged registers, the IPU control registers, GIF_STAT,
// D_STAT, the VIF1 registers, a few fixed answers and the DMA channel starts.

#include "runtime/guest_memory.h"

namespace {

// Both ends are included, which is why callers with an exclusive end constant pass it minus one.
bool inRange(uint32_t address, uint32_t first, uint32_t last) { return address >= first && address <= last; }

// Registers that the EE thread may touch while VU1 is busy: GIF_MODE, the
// timers, the channel blocks other than VIF0, DMA and interrupt control and SIF.
bool exemptFromVu1Wait(uint32_t address) {
    // Any address not listed makes the EE thread wait for VU1 on reads and writes alike:
    // 0x10008000 waits, 0x1000A000 does not.
    return address == io_reg::kGifMode || inRange(address, 0x10000000, 0x10001FFF) ||
           inRange(address, 0x10009000, 0x100090FF) || inRange(address, 0x1000A000, 0x1000A0FF) ||
           inRange(address, 0x1000B000, 0x1000D4FF) || inRange(address, 0x1000E000, 0x1000F5FF);
}

bool inGsPrivileged(uint32_t address) {
    return address >= io_reg::kGsPrivilegedBegin && address < io_reg::kGsPrivilegedEnd;
}

bool inIpu(uint32_t address) { return inRange(address, io_reg::kIpuCmd, io_reg::kIpuTop); }

constexpr uint32_t kDStatStatusBits = 0x3FF;
constexpr uint32_t kDStatMaskBits = 0x3FF0000;
constexpr uint32_t kDStatKeptBits = 0xFC00 | 0x7C000000;
constexpr uint32_t kDStatInterrupt = 1u << 31;

// Bit 31 is always derived, never carried over. The mask bits 16-25 are shifted down onto status
// bits 0-9: status 0x4 with mask 0x40000 sets it, with mask 0x20000 it stays clear.
uint32_t withDStatInterrupt(uint32_t value) {
    value &= ~kDStatInterrupt;
    if ((value & kDStatStatusBits) & ((value & kDStatMaskBits) >> 16)) value |= kDStatInterrupt;
    return value;
}

}  // namespace

uint32_t GuestMemory::ioRegisterValue(uint32_t address) const {
    // Uses find, so reading a register that was never written gives 0 without adding a map entry.
    auto it = ioRegisters.find(address);
    return it == ioRegisters.end() ? 0 : it->second;
}

uint32_t GuestMemory::readIORegister(uint32_t address) {
    if (!exemptFromVu1Wait(address)) waitVu1Idle();
    if (EeTimers::isRegister(address)) return eeTimers.read(address);
    if (inGsPrivileged(address)) {
        // Dropping the low three bits gives both halves of a 64-bit register the same index; the
        // shift below then picks the half, 32 bits for an address ending in 4.
        const int index = GsPrivilegedRegisters::indexOf(address & 0x12001FF8u);
        if (index < 0) return 0;
        return static_cast<uint32_t>(gsPrivileged.load(static_cast<GsPrivilegedIndex>(index)) >>
                                     ((address & 7) * 8));
    }
    if (inIpu(address)) {
        switch (address) {
            case io_reg::kIpuCmd:
            case io_reg::kIpuBp:
            case io_reg::kIpuTop: return ioRegisters[address];
            case io_reg::kIpuCtrl: return ioRegisterValue(address) & 0x7FFFFFFFu;  // never busy
            default: return 0;
        }
    }
    if (address == io_reg::kGifStat) {
        // The low four bits are rebuilt on each read: bits 0 and 2 from GIF_MODE, bit 3 from
        // GIF_CTRL and bit 1 from the PATH3 mask. With mode 1 and PATH3 masked they read as 3.
        return (ioRegisterValue(io_reg::kGifStat) & ~0xFu) | (ioRegisterValue(io_reg::kGifMode) & 0x5u) |
               (ioRegisterValue(io_reg::kGifCtrl) & 0x8u) | (path3Masked.load() ? 0x2u : 0u);
    }
    if (io_reg::isChannelControl(address)) {
        // Every transfer reads as finished.
        uint32_t& control = ioRegisters[address];
        // The reference clears the start bit in the stored value too, not just in the answer.
        control &= ~io_reg::kChcrStr;
        return control;
    }
    if (inRange(address, 0x10000200, 0x100002FF)) return 0;
    if (address == 0x1000F230) return 0x60000;
    if (address == 0x1000F240) return 0xF0000002;
    // This range contains the two fixed answers above, so it must be tested after them.
    if (inRange(address, 0x1000F200, 0x1000F260)) return 0;
    return ioRegisterValue(address);
}

void GuestMemory::writeIORegister(uint32_t address, uint32_t value) {
    if (!exemptFromVu1Wait(address)) waitVu1Idle();
    if (EeTimers::isRegister(address)) {
        eeTimers.write(address, value);
        return;
    }
    if (inGsPrivileged(address)) {
        // The map keeps the raw word, but readIORegister answers these addresses from
        // gsPrivileged.
        ioRegisters[address] = value;
        writeGsPrivileged32(address, value);
        gsWriteCount.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    if (inIpu(address)) {
        if (address == io_reg::kIpuCtrl) {
            ioRegisters[address] = value & 0x7FFFFFFFu;
            // Reset clears the three other stored IPU registers, while the control word just
            // stored keeps its value.
            if (value & (1u << 30)) {  // RST
                ioRegisters[io_reg::kIpuCmd] = 0;
                ioRegisters[io_reg::kIpuBp] = 0;
                ioRegisters[io_reg::kIpuTop] = 0;
            }
        } else {
            ioRegisters[address] = value;
        }
        return;
    }
    // Must come before the plain store below, because the value is a set of clear and toggle
    // commands rather than new contents.
    if (address == io_reg::kDStat) {
        writeDStat(value);
        return;
    }

    // Stored before the handlers run, so a transfer started below finds the new control word in
    // the map.
    ioRegisters[address] = value;
    if (inRange(address, io_reg::kVif0RegsBegin, io_reg::kVif0RegsEnd - 1)) {
        vifWriteCount.fetch_add(1, std::memory_order_relaxed);
    } else if (inRange(address, io_reg::kVif1RegsBegin, io_reg::kVif1RegsEnd - 1)) {
        vifWriteCount.fetch_add(1, std::memory_order_relaxed);
        writeVif1Register(address, value);
    } else if (io_reg::isChannelControl(address) && (value & io_reg::kChcrStr)) {
        // Without a hook the start bit simply stays stored until the next read of the register
        // clears it.
        if (graphicsPath.startDmaTransfer != nullptr) graphicsPath.startDmaTransfer(*this, address, value);
    }
}

void GuestMemory::writeGsPrivileged32(uint32_t address, uint32_t value) {
    const int index = GsPrivilegedRegisters::indexOf(address & ~7u);
    if (index < 0) return;
    // Value and mask move together: at offset 4 the shift is 32 and the mask 0xFFFFFFFF00000000,
    // which names the upper half only.
    const uint32_t shift = (address & 7) * 8;
    gsPrivileged.writeFromGuest(static_cast<GsPrivilegedIndex>(index), uint64_t{value} << shift,
                             0xFFFFFFFFull << shift);
}

// With status 0x2 and mask 0x20000 set, writing 0x2 clears the status and leaves the mask; writing
// 0x20002 also toggles the mask off. Bit 31 is then worked out afresh from the result.
void GuestMemory::writeDStat(uint32_t value) {
    const uint32_t old = ioRegisterValue(io_reg::kDStat);
    const uint32_t status = old & kDStatStatusBits & ~value;  // 1 clears a status bit
    const uint32_t masks = (old ^ value) & kDStatMaskBits;    // 1 toggles a mask bit
    ioRegisters[io_reg::kDStat] = withDStatInterrupt(status | masks | (old & kDStatKeptBits));
}

void GuestMemory::writeVif1Register(uint32_t address, uint32_t value) {
    VifRegisters& vif1 = vif1Registers;
    switch (address) {
        case io_reg::kVif1Fbrst:
            if (value & 1) {  // RST
                vif1 = {};
                pendingImageQwords = 0;
                pendingImageDirectHl = 0;
                // The exchange reads and clears the mask in one step, so the flush runs only if
                // PATH3 was masked, and the mask is already clear when the hook is called.
                if (path3Masked.exchange(0) != 0 && graphicsPath.flushMaskedPath3 != nullptr) {
                    graphicsPath.flushMaskedPath3(*this, true);
                }
            }
            // Tested apart from the reset bit, so a value of 9 does both.
            if (value & 8) vif1.stat &= ~0x3F00u;  // STC
            break;
        case io_reg::kVif1Mark:
            // Cut to the field's width, as in the cases below, while the map keeps the full word:
            // 0x12345 is held here as 0x2345.
            vif1.mark = value & 0xFFFF;
            vif1.stat &= ~0x40u;  // MRK
            break;
        case io_reg::kVif1Cycle: vif1.cycle = value & 0xFFFF; break;
        case io_reg::kVif1Mode: vif1.mode = value & 3; break;
        case io_reg::kVif1Num: vif1.num = value & 0xFF; break;
        case io_reg::kVif1Mask: vif1.mask = value; break;
        case io_reg::kVif1Code: vif1.code = value; break;
        case io_reg::kVif1Itops: vif1.itops = value & 0x3FF; break;
        case io_reg::kVif1Base: vif1.base = value & 0x3FF; break;
        case io_reg::kVif1Ofst: vif1.ofst = value & 0x3FF; break;
        case io_reg::kVif1Tops: vif1.tops = value & 0x3FF; break;
        case io_reg::kVif1Itop: vif1.itop = value & 0x3FF; break;
        case io_reg::kVif1Top: vif1.top = value & 0x3FF; break;
        default: break;
    }
}

void GuestMemory::setDmaChannelDone(uint32_t channel) {
    // There are ten status bits; a channel of 10 or more would set one of the kept bits above
    // them.
    if (channel >= 10) return;
    ioRegisters[io_reg::kDStat] = withDStatInterrupt(ioRegisterValue(io_reg::kDStat) | (1u << channel));
}

// The start bit is cleared and the status set before the interrupt is added, so the registers
// already show a finished transfer by then. The channel's D_STAT mask bit is not tested here.
void GuestMemory::finishDmaChannel(uint32_t chcrAddress, uint32_t channel) {
    ioRegisters[chcrAddress] &= ~io_reg::kChcrStr;
    setDmaChannelDone(channel);
    addPendingInterrupt(channel);
}

// --- timers --------------------------------------------------------------------------

uint32_t GuestMemory::advanceTimers(uint64_t cycles) {
    if (cycles == 0) return 0;
    auto gifStat = ioRegisters.find(io_reg::kGifStat);
    // Any advance of at least one cycle empties the stored FIFO count. The entry is looked up with
    // find, so none is created if GIF_STAT was never stored.
    if (gifStat != ioRegisters.end()) gifStat->second &= ~io_reg::kGifStatFqcMask;
    return eeTimers.advance(cycles);
}

uint64_t GuestMemory::cyclesToNextTimerInterrupt() const { return eeTimers.cyclesToNextInterrupt(); }

void GuestMemory::resetTimers() { eeTimers.reset(); }
