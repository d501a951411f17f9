#pragma once
// kovu::iop::detail::IopEmulator: the interpreted IOP with its 2 MB of RAM.
// The run loop and the module loader arrive later; the memory operations
// that the runtime forwards work now.

#include <cstdint>

#include "iop/iop_memory.h"

namespace kovu::iop {
class IopHost;
}

namespace kovu::iop::detail {

class IopEmulator {
public:
    explicit IopEmulator(IopHost& host) : host_(host) {}

    // Copies from IOP RAM (0 to 0x1FFFFF and its KSEG mirrors).
    bool readMemory(uint32_t iopAddress, void* buffer, uint32_t length);
    // Copies into IOP RAM and marks the bytes written.
    bool writeMemory(uint32_t iopAddress, const void* buffer, uint32_t length);
    bool zeroMemory(uint32_t iopAddress, uint32_t length);
    // Whether the range, KSEG mirrors folded, lies inside IOP RAM.
    bool checkRange(uint32_t iopAddress, uint32_t length);

    IopMemory& memory() { return memory_; }
    IopHost& host() { return host_; }

private:
    IopHost& host_;
    IopMemory memory_;
};

}  // namespace kovu::iop::detail
