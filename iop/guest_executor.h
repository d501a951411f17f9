#pragma once
// kovu::iop::detail::IopGuestExecutor: the base through which host code (the
// kernel libraries: interrupt handlers, RPC server functions, SIF command
// handlers) calls IOP code with a step budget. The call's ra is the nested
// call sentinel; the result is the v0 the function leaves.

#include <cstdint>

namespace kovu::iop::detail {

class IopGuestExecutor {
public:
    static constexpr uint32_t kDefaultBudget = 2'000'000;

    virtual ~IopGuestExecutor() = default;
    virtual uint32_t callFunctionDefault(uint32_t entry, uint32_t a0, uint32_t a1, uint32_t a2, uint32_t a3,
                                         uint32_t gp) = 0;
    virtual uint32_t callFunctionBudget(uint32_t entry, uint32_t a0, uint32_t a1, uint32_t a2, uint32_t a3,
                                        uint32_t gp, uint64_t maxSteps) = 0;
};

}  // namespace kovu::iop::detail
