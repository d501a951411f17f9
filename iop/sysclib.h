#pragma once
// kovu::iop::detail::IopSysclib: the sysclib library: the C library's memory
// and string functions, carried out directly on IOP memory one byte at a
// time (RAM, the scratchpad and the hardware registers alike). Every range is
// clamped to IOP memory: a length never reaches past the end of the RAM or
// scratchpad it starts in, and never past 2 MB elsewhere; scans for a
// terminator stop after 0x100000 bytes. sprintf formats its arguments with
// the shared printf engine, reading them from the caller's registers and
// stack.

#include <cstdint>
#include <string>

#include "iop/cpu_context.h"

namespace kovu::iop::detail {

class IopMemory;

class IopSysclib {
public:
    static constexpr uint32_t kScanLimit = 0x100000;
    static constexpr uint32_t kTextLimit = 4096;

    IopSysclib(IopMemory& memory) : memory_(memory) {}
    bool handle(uint32_t exportIndex, IopCpuContext& ctx);

    // The part of [address, address + length) that a call may touch.
    static uint32_t clampRange(uint32_t address, uint32_t length);

private:
    uint32_t memoryFunction(uint32_t exportIndex, uint32_t a0, uint32_t a1, uint32_t a2);
    uint32_t stringFunction(uint32_t exportIndex, uint32_t a0, uint32_t a1, uint32_t a2);
    uint32_t scanLength(uint32_t address);
    uint32_t appendString(uint32_t destination, uint32_t source, uint32_t limit);
    uint32_t convertNumber(uint32_t text, uint32_t endAddress, uint32_t base, bool isUnsigned);
    uint32_t printFormatted(IopCpuContext& ctx);
    // Writes text and a terminating 0 at address, clamped; the bytes of text written.
    uint32_t writeText(uint32_t address, const std::string& text);

    IopMemory& memory_;
};

}  // namespace kovu::iop::detail
