#pragma once
// kovu::iop::detail::IopExportRegistry: the export tables that loaded IRX
// modules register (magic 0x41C00000, version, name, function addresses),
// by table address, so that other modules' imports reach their functions.
// A lookup with a version accepts only the same major version and takes the
// highest minor; ties keep the lower table address.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kovu::iop::detail {

class IopMemory;

struct IopExportTable {
    uint32_t address = 0;
    uint16_t version = 0;
    std::string name;
    std::vector<uint32_t> functions;  // the export index is the position
};

class IopExportRegistry {
public:
    static constexpr size_t kMaxFunctions = 1024;

    explicit IopExportRegistry(IopMemory& memory) : memory_(memory) {}

    void reset() { tables_.clear(); }
    bool registerTable(uint32_t address);
    bool releaseTable(uint32_t address);
    std::optional<IopExportTable> findLibrary(std::string_view name, std::optional<uint16_t> version = {}) const;
    uint32_t findTableAddress(std::string_view name, std::optional<uint16_t> version = {}) const;
    // The function at that index of the picked table, 0 when none.
    uint32_t findIrxExport(std::string_view name, uint32_t index, std::optional<uint16_t> version = {}) const;
    // 0, -213 (no table there) or -214 (address 0).
    int32_t setTableMode(uint32_t address, uint32_t mode);
    void removeInRange(uint32_t base, uint32_t size);
    const std::map<uint32_t, IopExportTable>& tables() const { return tables_; }

private:
    const IopExportTable* pick(std::string_view name, std::optional<uint16_t> version) const;

    IopMemory& memory_;
    std::map<uint32_t, IopExportTable> tables_;
};

// Library names compare case-insensitively, and only with names of the same length.
bool sameLibraryName(std::string_view a, std::string_view b);

}  // namespace kovu::iop::detail
