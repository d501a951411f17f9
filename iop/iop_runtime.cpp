/*
 * Holds the emulator behind a private pointer and answers module, service and RPC requests itself
 * with default results, without passing them on.
 */
#include "iop/iop_runtime.h"

#include "iop/iop_emulator.h"

// Inert until the IOP bridge lands: no module loads, no service answers and
// the IOP never runs.

namespace kovu::iop {

struct IopRuntime::Impl {
    explicit Impl(IopHost& host) : emulator(host) {}

    detail::IopEmulator emulator;
};

IopRuntime::IopRuntime(IopHost& host) : impl_(std::make_unique<Impl>(host)) {}
// Defaulted here, where Impl is complete, because unique_ptr needs the full type to destroy it.
IopRuntime::~IopRuntime() = default;
IopRuntime::IopRuntime(IopRuntime&&) noexcept = default;
IopRuntime& IopRuntime::operator=(IopRuntime&&) noexcept = default;

void IopRuntime::reset() {}

IopModuleLoadResult IopRuntime::loadModule(std::string_view, const uint8_t*, int32_t) { return {}; }

IopModuleLoadResult IopRuntime::loadModuleBuffer(uint32_t, const uint8_t*, int32_t) { return {}; }

bool IopRuntime::stopModule(int32_t, int32_t& result) {
    // Written even though the stop is refused, so the caller does not read a stale value.
    result = -1;
    return false;
}

int IopRuntime::callLayoutHint(const IopRpcCall&) { return 0; }

bool IopRuntime::hasService(uint32_t) { return false; }

IopRpcResult IopRuntime::callRpc(const IopRpcCall&) { return {}; }

void IopRuntime::onSifTransfer(const SifTransferNotice&) {}

void IopRuntime::advance(uint64_t) noexcept {}

IopDiagnostics IopRuntime::snapshot() { return {}; }

// A move leaves impl_ null, so a moved-from runtime must not be asked for its emulator.
detail::IopEmulator& IopRuntime::emulator() { return impl_->emulator; }

}  // namespace kovu::iop
