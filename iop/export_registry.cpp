/*
 * Keeps host-side copies of the export tables found in IOP RAM and answers lookups from them.
 * Registration parses a table once and stores its name, version and function addresses under its
 * physical address, so later changes to the table in guest memory stay unseen until it is
 * registered again. The lookups share one selection routine and differ only in what they return.
 */
#include "iop/export_registry.h"

#include <cctype>

#include "iop/memory.h"
#include "iop/irx_import_stub.h"

namespace kovu::iop::detail {

bool sameLibraryName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        // The casts matter: tolower is undefined for a negative char.
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

bool IopExportRegistry::registerTable(uint32_t address) {
    const uint32_t c = IopMemory::physicalAddress(address);
    // The 20 header bytes must fit in RAM, so the last address accepted is kRamSize - 20.
    if (c >= IopMemory::kRamSize - 19 || memory_.read32(c) != kIrxExportMagic) return false;
    IopExportTable table;
    table.address = c;
    table.version = memory_.read16(c + 8);
    for (uint32_t i = 0; i < 8; ++i) {
        const char ch = char(memory_.read8(c + 12 + i));
        if (ch == '\0') break;
        table.name.push_back(ch);
    }
    for (uint32_t at = c + 20; at <= IopMemory::kRamSize - 4; at += 4) {
        const uint32_t function = memory_.read32(at);
        if (function == 0) break;
        // 1,024 functions followed by a zero word pass; one more nonzero word rejects the table
        // and leaves an earlier registration at this address in place.
        if (table.functions.size() == kMaxFunctions) return false;
        table.functions.push_back(function);
    }
    tables_[c] = std::move(table);
    return true;
}

bool IopExportRegistry::releaseTable(uint32_t address) { return tables_.erase(IopMemory::physicalAddress(address)) != 0; }

// Without a version, the highest one wins across all majors. A request for 0x0101 with 0x0102,
// 0x0105 and 0x0201 registered picks 0x0105. The pointer is valid only until its table is replaced
// or erased.
const IopExportTable* IopExportRegistry::pick(std::string_view name, std::optional<uint16_t> version) const {
    const IopExportTable* best = nullptr;
    for (const auto& [address, table] : tables_) {
        if (!sameLibraryName(table.name, name)) continue;
        if (version && (table.version >> 8) != (*version >> 8)) continue;
        if (best == nullptr || table.version > best->version) best = &table;
    }
    return best;
}

std::optional<IopExportTable> IopExportRegistry::findLibrary(std::string_view name,
                                                             std::optional<uint16_t> version) const {
    const IopExportTable* table = pick(name, version);
    return table ? std::optional<IopExportTable>(*table) : std::nullopt;
}

uint32_t IopExportRegistry::findTableAddress(std::string_view name, std::optional<uint16_t> version) const {
    const IopExportTable* table = pick(name, version);
    return table ? table->address : 0;
}

uint32_t IopExportRegistry::findIrxExport(std::string_view name, uint32_t index,
                                          std::optional<uint16_t> version) const {
    const IopExportTable* table = pick(name, version);
    return table && index < table->functions.size() ? table->functions[index] : 0;
}

int32_t IopExportRegistry::setTableMode(uint32_t address, uint32_t mode) {
    if (address == 0) return -214;
    const uint32_t c = IopMemory::physicalAddress(address);
    if (c >= 0x1FFFF5) return -213;
    if (tables_.count(c) == 0 && memory_.read32(c) != kIrxExportMagic) return -213;
    const uint16_t old = memory_.read16(c + 10);
    // Only bits 1 and 2 change: old 9 with mode 7 gives 15.
    memory_.write16(c + 10, uint16_t((old & ~6u) | (mode & 6u)));
    return 0;
}

// Keys are physical addresses, so base must be one too. The 64-bit sum keeps the end from
// wrapping.
void IopExportRegistry::removeInRange(uint32_t base, uint32_t size) {
    for (auto it = tables_.begin(); it != tables_.end();) {
        if (it->first >= base && uint64_t(it->first) < uint64_t(base) + size) {
            it = tables_.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace kovu::iop::detail
