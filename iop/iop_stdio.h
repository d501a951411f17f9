#pragma once
// kovu::iop::detail::IopStdio: the stdio library: console text that IRX
// modules print, one log line per call. Format strings are logged as they
// stand, their arguments not read.

#include <cstdint>

#include "iop/cpu_context.h"

namespace kovu::iop {
class IopHost;
}

namespace kovu::iop::detail {

class IopMemory;

class IopStdio {
public:
    static constexpr uint32_t kTextMaxBytes = 2048;

    IopStdio(IopHost& host, IopMemory& memory) : host_(host), memory_(memory) {}
    bool handle(uint32_t exportIndex, IopCpuContext& ctx);

private:
    uint32_t logText(const char* prefix, uint32_t address);

    IopHost& host_;
    IopMemory& memory_;
};

}  // namespace kovu::iop::detail
