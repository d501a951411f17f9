/*
 * Recognises a call through an import stub and works out which library and export it names. A pc
 * that holds jr ra, followed by an addiu zero, zero word, starts a walk back in 4-byte steps to
 * the table header. The export number comes from the stub's second word, the library name and
 * version from the header.
 */
#include "iop/irx_import_stub.h"

#include <cstring>

#include "iop/memory.h"

namespace kovu::iop::detail {

namespace {

constexpr uint32_t kScanWindow = 0x10000;

uint32_t wordAt(IopMemory& memory, uint32_t address) {
    const uint32_t p = IopMemory::physicalAddress(address);
    if ((address & 3) == 0 && p <= IopMemory::kRamSize - 4) {
        uint32_t value;
        std::memcpy(&value, memory.ram() + p, 4);
        return value;
    }
    return memory.read32(address);
}

// Every stub from first up to and including the one at last has a non-zero
// word, so no end marker lies between them.
bool stubsContinue(IopMemory& memory, uint32_t first, uint32_t last) {
    for (uint32_t stub = first; stub <= last; stub += 8) {
        if (memory.read32(stub) == 0 && memory.read32(stub + 4) == 0) return false;
    }
    return true;
}

}  // namespace

std::optional<IrxImportInfo> findIrxImportStub(IopMemory& memory, uint32_t pc) {
    if (wordAt(memory, pc) != kJrRa) return std::nullopt;
    const uint32_t next = memory.read32(pc + 4);
    if ((next >> 16) != 0x2400) return std::nullopt;

    const uint32_t p = IopMemory::physicalAddress(pc);
    // The magic word lies 20 bytes before the first stub, so this bound keeps g - 20 from going
    // below 0. A p of 0x10100 gives a lowest g of 0x114.
    const uint32_t lowest = (p > kScanWindow ? p - kScanWindow : 0) + 20;
    const uint32_t highest = p & ~3u;
    if (highest < lowest) return std::nullopt;
    for (uint32_t g = highest;; g -= 4) {
        // g is tried as the table's first stub. Stubs are 8 bytes each, so p must lie a multiple
        // of 8 past g.
        if (memory.read32(g - 20) == kIrxImportMagic && p >= g && (p - g) % 8 == 0 && g + 4 < IopMemory::kRamSize &&
            stubsContinue(memory, g, p)) {
            IrxImportInfo info;
            for (uint32_t i = 0; i < 8; ++i) {
                const char c = char(memory.read8(g - 8 + i));
                if (c == '\0') break;
                info.library.push_back(c);
            }
            info.version = memory.read16(g - 12);
            info.exportIndex = uint16_t(next & 0xFFFF);
            return info;
        }
        if (g < lowest + 4) break;
    }
    return std::nullopt;
}

}  // namespace kovu::iop::detail
