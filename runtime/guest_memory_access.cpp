// Slow-path reads and writes of 8 to 128 bits: every guest address that the
// generated code does not serve inline.

#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>

#include "runtime/guest_memory.h"

namespace {

// Serves a guest load or store by trying the possible targets in a fixed order. The GS privileged
// range is matched on the raw guest address, then the address is translated and offered to the
// scratchpad, RDRAM and the VU memories, and last to the hardware registers. Accesses wider than a
// byte are checked for alignment before anything else. An address that nothing serves reads as
// zero and swallows writes, while misalignment, a TLB miss or a bounds overrun throws. Stores into
// plain memory also keep the microcode counters and the modified-code marks up to date.
enum class Access { Read, Write };

// Bounds-check names, by access size 1, 2, 4, 8, 16.
struct RegionNames {
    const char* scratchpad;
    const char* rdram;
};

constexpr RegionNames regionNames(Access access, size_t size) {
    const bool read = access == Access::Read;
    switch (size) {
        case 1: return read ? RegionNames{"read8 scratchpad", "read8 rdram"}
                            : RegionNames{"write8 scratchpad", "write8 rdram"};
        case 2: return read ? RegionNames{"read16 scratchpad", "read16 rdram"}
                            : RegionNames{"write16 scratchpad", "write16 rdram"};
        case 4: return read ? RegionNames{"read32 scratchpad", "read32 rdram"}
                            : RegionNames{"write32 scratchpad", "write32 rdram"};
        case 8: return read ? RegionNames{"read64 scratchpad", "read64 rdram"}
                            : RegionNames{"write64 scratchpad", "write64 rdram"};
        default: return read ? RegionNames{"read128 scratchpad", "read128 rdram"}
                             : RegionNames{"write128 scratchpad", "write128 rdram"};
    }
}

// Relies on size being a power of two, so size - 1 masks the low address bits. For example, a
// 4-byte read at 0x1006 leaves 0x1006 & 3 = 2 and throws "Unaligned 32-bit read at address:
// 0x1006".
void checkAlignment(uint32_t address, size_t size, Access access) {
    if ((address & (size - 1)) == 0) return;
    char text[64];
    std::snprintf(text, sizeof(text), "Unaligned %zu-bit %s at address: 0x%x", size * 8,
                  access == Access::Read ? "read" : "write", address);
    throw std::runtime_error(text);
}

bool inGsPrivileged(uint32_t address) {
    return address >= io_reg::kGsPrivilegedBegin && address < io_reg::kGsPrivilegedEnd;
}

bool inHardware(uint32_t address) {
    return address >= io_reg::kHardwareBegin && address < io_reg::kHardwareEnd;
}

// The last byte of 32 MB. It only decides that an address belongs to RDRAM; the bounds check then
// uses the size really allocated, so with a smaller block the access throws instead of falling
// through to the VU windows.
constexpr uint32_t kRdramPhysicalLimit = 0x1FFFFFF;

// The host bytes of the access when the scratchpad, RDRAM or a VU memory
// serves it (RDRAM and the VU windows never overlap); null otherwise.
// Out-of-bounds offsets throw. A block that is absent counts as size 0.
uint8_t* plainMemory(GuestMemory& memory, uint32_t address, uint32_t physical, size_t size, Access access,
                     VuWindow* vuWindowOut) {
    const RegionNames names = regionNames(access, size);
    // The test needs the guest address: translation has already turned 0x70000010 into offset
    // 0x10, which by itself would look like low RDRAM.
    if (GuestMemory::isScratchpadAddress(address)) {
        GuestMemory::checkBounds(physical, size, memory.scratchpad ? GuestMemory::kScratchpadSize : 0,
                                 names.scratchpad, address);
        return memory.scratchpad + physical;
    }
    if (physical <= kRdramPhysicalLimit) {
        GuestMemory::checkBounds(physical, size, memory.rdramSize(), names.rdram, address);
        return memory.rdram + physical;
    }
    VuWindow window = memory.vuWindow(physical, static_cast<uint32_t>(size));
    if (window.memory == nullptr) return nullptr;
    // Filled in only for a VU hit, so a caller that passes an empty window can tell VU memory from
    // scratchpad and RDRAM by its memory pointer.
    if (vuWindowOut != nullptr) *vuWindowOut = window;
    return window.memory + window.offset;
}

template <typename T>
T loadBytes(const uint8_t* source) {
    // Copying through memcpy avoids the alignment and aliasing rules that a cast of the byte
    // pointer would have to meet.
    T value;
    std::memcpy(&value, source, sizeof(T));
    return value;
}

template <typename T>
void storeBytes(uint8_t* target, const T& value) {
    std::memcpy(target, &value, sizeof(T));
}

}  // namespace

// True means the address lies in the GS range and the access ends here, even when no register
// matches or the width is not 32 or 64; value is then 0. On false, value is left unset and must
// not be used.
bool GuestMemory::gsPrivilegedRead(uint32_t address, uint32_t width, uint64_t& value) const {
    if (!inGsPrivileged(address)) return false;
    value = 0;
    if (width == 32) {
        // The mask drops bit 2, so both halves of a 64-bit register find the same index, and bit 2
        // then picks the half: 0x12001004 looks up 0x12001000 and returns its upper 32 bits.
        const int index = GsPrivilegedRegisters::indexOf(address & 0x12001FF8u);
        if (index >= 0) {
            const uint64_t word = gsPrivileged.load(static_cast<GsPrivilegedIndex>(index));
            value = (address & 4) ? (word >> 32) : (word & 0xFFFFFFFFu);
        }
    } else if (width == 64) {
        const int index = GsPrivilegedRegisters::indexOf(address);
        if (index >= 0) value = gsPrivileged.load(static_cast<GsPrivilegedIndex>(index));
    }
    return true;
}

// --- reads -----------------------------------------------------------------------

uint8_t GuestMemory::read8(uint32_t address) {
    uint64_t gs;
    if (gsPrivilegedRead(address, 8, gs)) return 0;
    const uint32_t physical = translateAddress(address);
    if (const uint8_t* host = plainMemory(*this, address, physical, 1, Access::Read, nullptr)) return *host;
    if (inHardware(physical)) {
        // Reads the whole aligned word and shifts the wanted byte down. For physical 0x10003002
        // the word is 0x10003000 and the shift is 16, giving bits 16-23.
        return static_cast<uint8_t>(readIORegister(physical & 0x1000FFFCu) >> ((physical & 3) * 8));
    }
    return 0;
}

uint16_t GuestMemory::read16(uint32_t address) {
    checkAlignment(address, 2, Access::Read);
    uint64_t gs;
    if (gsPrivilegedRead(address, 16, gs)) return 0;
    const uint32_t physical = translateAddress(address);
    if (const uint8_t* host = plainMemory(*this, address, physical, 2, Access::Read, nullptr)) {
        return loadBytes<uint16_t>(host);
    }
    if (inHardware(physical)) {
        return static_cast<uint16_t>(readIORegister(physical & 0x1000FFFCu) >> ((physical & 2) * 8));
    }
    return 0;
}

uint32_t GuestMemory::read32(uint32_t address) {
    checkAlignment(address, 4, Access::Read);
    uint64_t gs;
    if (gsPrivilegedRead(address, 32, gs)) return static_cast<uint32_t>(gs);
    const uint32_t physical = translateAddress(address);
    if (const uint8_t* host = plainMemory(*this, address, physical, 4, Access::Read, nullptr)) {
        return loadBytes<uint32_t>(host);
    }
    if (inHardware(physical)) return readIORegister(physical);
    return 0;
}

uint64_t GuestMemory::read64(uint32_t address) {
    checkAlignment(address, 8, Access::Read);
    uint64_t gs;
    if (gsPrivilegedRead(address, 64, gs)) return gs;
    const uint32_t physical = translateAddress(address);
    if (const uint8_t* host = plainMemory(*this, address, physical, 8, Access::Read, nullptr)) {
        return loadBytes<uint64_t>(host);
    }
    if (inHardware(physical)) {
        if (inHardware(address)) {
            // The untranslated register window reads the stored words as they stand.
            return static_cast<uint64_t>(ioRegisterValue(address)) |
                   (static_cast<uint64_t>(ioRegisterValue(address + 4)) << 32);
        }
        // Reached when translation changed the address, as from 0xB0003000 to 0x10003000. This
        // takes two full register reads, low word first; the address is 8-byte aligned, so | 4
        // names the upper word.
        const uint64_t low = readIORegister(physical);
        const uint64_t high = readIORegister(physical | 4);
        return low | (high << 32);
    }
    return 0;
}

GuestReg128 GuestMemory::read128(uint32_t address) {
    checkAlignment(address, 16, Access::Read);
    // Stays zero for every address that plain memory does not serve, hardware registers included.
    GuestReg128 value{};
    uint64_t gs;
    if (gsPrivilegedRead(address, 128, gs)) return value;
    const uint32_t physical = translateAddress(address);
    if (const uint8_t* host = plainMemory(*this, address, physical, 16, Access::Read, nullptr)) {
        std::memcpy(value.u8, host, sizeof(value));
    }
    return value;
}

// --- writes ----------------------------------------------------------------------

namespace {

// Stores into the scratchpad, a VU memory or RDRAM; false when none serves the address.
template <typename T>
bool storePlain(GuestMemory& memory, uint32_t address, uint32_t physical, const T& value) {
    VuWindow window;
    // A bounds fault throws here, before any counter, mark or byte has changed.
    uint8_t* host = plainMemory(memory, address, physical, sizeof(T), Access::Write, &window);
    if (host == nullptr) return false;
    // Only the two micro memories have a generation counter; writes to VU data memory change none.
    // Any VU hit also skips the code-region marking below, which is for RDRAM stores of at least 4
    // bytes.
    if (window.memory != nullptr) {
        if (window.kind == VuMemoryKind::Vu0Micro) memory.vu0MicroGeneration.fetch_add(1);
        if (window.kind == VuMemoryKind::Vu1Micro) memory.vu1MicroGeneration.fetch_add(1);
    } else if (sizeof(T) >= 4 && !GuestMemory::isScratchpadAddress(address)) {
        memory.noteCodeWrite(address, sizeof(T));
    }
    storeBytes(host, value);
    return true;
}

}  // namespace

void GuestMemory::write8(uint32_t address, uint8_t value) {
    if (inGsPrivileged(address)) return;
    const uint32_t physical = translateAddress(address);
    if (storePlain(*this, address, physical, value)) return;
    if (inHardware(physical)) {
        const uint32_t registerAddress = physical & 0x1000FFFCu;
        const uint32_t shift = (physical & 3) * 8;
        // Registers are written as whole words, so the byte is merged into the stored word, which
        // counts as 0 if it was never set. Writing 0xAB at byte 1 of 0x11223344 gives shift 8 and
        // passes on 0x1122AB44.
        const uint32_t merged = (ioRegisters[registerAddress] & ~(0xFFu << shift)) | (uint32_t{value} << shift);
        writeIORegister(registerAddress, merged);
    }
}

void GuestMemory::write16(uint32_t address, uint16_t value) {
    checkAlignment(address, 2, Access::Write);
    if (inGsPrivileged(address)) return;
    const uint32_t physical = translateAddress(address);
    if (storePlain(*this, address, physical, value)) return;
    if (inHardware(physical)) {
        const uint32_t registerAddress = physical & 0x1000FFFCu;
        // Alignment leaves only 0 or 2 in the low bits, so the shift is 0 or 16 and the halfword
        // never crosses the word.
        const uint32_t shift = (physical & 3) * 8;
        const uint32_t merged =
            (ioRegisters[registerAddress] & ~(0xFFFFu << shift)) | (uint32_t{value} << shift);
        writeIORegister(registerAddress, merged);
    }
}

void GuestMemory::write32(uint32_t address, uint32_t value) {
    checkAlignment(address, 4, Access::Write);
    if (inGsPrivileged(address)) {
        const int index = GsPrivilegedRegisters::indexOf(address & 0x12001FF8u);
        if (index >= 0) {
            // Value and mask move together, so a write to one half leaves the other half alone.
            // With bit 2 set, the mask is 0xFFFFFFFF00000000.
            const uint32_t shift = (address & 4) ? 32 : 0;
            gsPrivileged.writeFromGuest(static_cast<GsPrivilegedIndex>(index), uint64_t{value} << shift,
                                     0xFFFFFFFFull << shift);
        }
        return;
    }
    const uint32_t physical = translateAddress(address);
    if (storePlain(*this, address, physical, value)) return;
    if (inHardware(physical)) writeIORegister(physical, value);
}

void GuestMemory::write64(uint32_t address, uint64_t value) {
    checkAlignment(address, 8, Access::Write);
    if (inGsPrivileged(address)) {
        const int index = GsPrivilegedRegisters::indexOf(address);
        if (index >= 0) gsPrivileged.writeFromGuest(static_cast<GsPrivilegedIndex>(index), value, ~0ull);
        return;
    }
    const uint32_t physical = translateAddress(address);
    if (storePlain(*this, address, physical, value)) return;
    if (inHardware(physical)) {
        // Becomes two separate register writes, low word first, so whatever the low write sets off
        // happens before the high word is stored.
        writeIORegister(physical, static_cast<uint32_t>(value));
        writeIORegister(physical | 4, static_cast<uint32_t>(value >> 32));
    }
}

void GuestMemory::write128(uint32_t address, const GuestReg128& value) {
    checkAlignment(address, 16, Access::Write);
    if (inGsPrivileged(address)) return;
    const uint32_t physical = translateAddress(address);
    if (storePlain(*this, address, physical, value)) return;
    if (!inHardware(physical)) return;
    // A FIFO takes the quadword as one 16-byte piece of VIF data, handed over within this call. It
    // must not be split into register writes like the other addresses.
    if (physical == io_reg::kVif0Fifo) {
        if (graphicsPath.processVif0 != nullptr) graphicsPath.processVif0(*this, value.u8, sizeof(value));
    } else if (physical == io_reg::kVif1Fifo) {
        // On the EE thread this lets the VIF1 items already queued to the worker finish first, so
        // the data written here is processed after them.
        waitVu1Idle();
        if (graphicsPath.processVif1 != nullptr) graphicsPath.processVif1(*this, value.u8, sizeof(value));
    } else {
        // Four word writes in ascending order; the 16-byte alignment lets | stand in for addition.
        for (uint32_t i = 0; i < 4; ++i) writeIORegister(physical | (i * 4), value.u32[i]);
    }
}
