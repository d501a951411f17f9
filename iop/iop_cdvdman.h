#pragma once
// kovu::iop::detail::IopCdvdman: the cdvdman library, the IOP's CD/DVD
// access. Not served yet: every export answers not served and no
// completion is ever pending.

#include <cstdint>
#include <optional>

#include "iop/iop_cpu_context.h"

namespace kovu::iop {
class IopHost;
}

namespace kovu::iop::detail {

class IopMemory;
class IopThreadManager;

class IopCdvdman {
public:
    // A completed asynchronous call whose callback is due.
    struct PendingCallback {
        uint32_t function = 0;
        uint32_t gp = 0;
        uint32_t argument = 0;
    };

    IopCdvdman(IopHost& host, IopMemory& memory, IopThreadManager& threads)
        : host_(host), memory_(memory), threads_(threads) {}
    void reset() {}
    bool handle(uint32_t /*exportIndex*/, IopCpuContext& /*ctx*/) { return false; }
    std::optional<PendingCallback> takePendingCallback() { return std::nullopt; }

private:
    IopHost& host_;
    IopMemory& memory_;
    IopThreadManager& threads_;
};

}  // namespace kovu::iop::detail
