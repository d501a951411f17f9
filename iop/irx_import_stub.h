#pragma once
// IRX import stubs: an IRX module calls a kernel library through a stub of
// its import table (jr ra, then addiu zero, zero, <export index>). The run
// loop asks before every step whether pc is such a stub; only a jr ra word
// starts the backward scan for the table, which reads at most 64 KB.

#include <cstdint>
#include <optional>
#include <string>

namespace kovu::iop::detail {

class IopMemory;

inline constexpr uint32_t kIrxImportMagic = 0x41E00000;
inline constexpr uint32_t kIrxExportMagic = 0x41C00000;
inline constexpr uint32_t kJrRa = 0x03E00008;

struct IrxImportInfo {
    std::string library;  // 1 to 8 characters
    uint16_t exportIndex = 0;
    uint16_t version = 0;
};

std::optional<IrxImportInfo> findIrxImportStub(IopMemory& memory, uint32_t pc);

}  // namespace kovu::iop::detail
