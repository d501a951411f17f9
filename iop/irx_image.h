#pragma once
// Placing an IRX module (a 32-bit little-endian MIPS ELF) in IOP RAM: the
// image is checked whole before anything is written, placed in the module
// arena at 256-byte steps (or at its own address for an executable), copied,
// relocated (types 0-6, high halves held until their low half), and its
// entry and gp found.

#include <cstdint>
#include <string>
#include <vector>

namespace kovu::iop::detail {

class IopMemory;

inline constexpr uint32_t kModuleArenaBase = 0x10000;
inline constexpr uint32_t kModuleArenaEnd = 0x120000;
inline constexpr uint32_t kMaxIrxFileSize = 0x4000000;  // 64 MB

enum class IrxStatus : uint8_t {
    Loaded = 0,
    NotMipsElf = 1,
    ArenaExhausted = 2,
    NotPlaceable = 3,  // too short, malformed, or outside RAM
};

// An image that an executable placed at its own address.
struct IrxFixedRange {
    uint32_t base = 0;
    uint32_t size = 0;
};

struct IrxRelocationResult {
    IrxStatus status = IrxStatus::NotPlaceable;
    uint32_t base = 0;
    uint32_t size = 0;
    uint32_t entry = 0;
    uint32_t gp = 0;
    uint32_t nextArena = 0;
    bool allRelocationsSupported = true;
    uint32_t relocationsOutsideImage = 0;  // refused: they would patch another module's memory
    std::string problem;                   // why the image was refused, for the log line
};

// Places, copies and relocates image. fixedImages holds the ranges of
// executables already placed at their own address; a new one is added.
IrxRelocationResult relocate(const std::vector<uint8_t>& image, IopMemory& memory, uint32_t arena,
                             std::vector<IrxFixedRange>& fixedImages);

// Whether bytes start with the ELF header of a 32-bit little-endian MIPS file.
bool isMipsElfHeader(const uint8_t* bytes, size_t size);

}  // namespace kovu::iop::detail
