#pragma once
// kovu::iop::detail::IopIntrman: the interrupt handlers that IRX modules
// register by line, the map of enabled lines, and delivery of a due line to
// its handler as a nested IOP call.

#include <cstdint>
#include <map>

#include "iop/cpu_context.h"

namespace kovu::iop::detail {

class IopGuestExecutor;
class IopMemory;

class IopIntrman {
public:
    static constexpr uint64_t kHandlerBudget = 100'000;

    struct Handler {
        uint32_t function = 0;
        uint32_t argument = 0;
        uint32_t gp = 0;
    };

    explicit IopIntrman(IopMemory& memory) : memory_(memory) {}

    void reset();
    // Runs the handler of an enabled line; whether one ran.
    bool deliver(int32_t line, IopGuestExecutor& executor);

    void registerHandler(int32_t line, uint32_t function, uint32_t argument, uint32_t gp);
    void enableLine(int32_t line, bool enabled);
    const std::map<int32_t, Handler>& handlers() const { return handlers_; }

    // The intrman library; whether it served the export.
    bool hleIntrman(uint32_t exportIndex, IopCpuContext& ctx, IopGuestExecutor& executor);

private:
    IopMemory& memory_;
    std::map<int32_t, Handler> handlers_;
    std::map<int32_t, uint8_t> enabled_;
};

}  // namespace kovu::iop::detail
