// The IOP emulator's run loop, module loader and IRX RPC servers before they
// land: nothing loads or answers, and with no IOP thread every slice is idle
// time that the clock skips in one jump. The file goes when the run loop
// arrives.

#include "iop/iop_emulator.h"

namespace kovu::iop::detail {

void IopEmulator::reset() {
    eeCycleAccumulator_ = 0;
    now_ = 0;
}

IopModuleLoadResult IopEmulator::loadModule(std::string_view, const uint8_t*, int32_t) { return {true, -1, -1}; }

IopModuleLoadResult IopEmulator::loadModuleBuffer(uint32_t, const uint8_t*, int32_t) { return {true, -1, -1}; }

bool IopEmulator::stopModule(int32_t, int32_t*) { return false; }

IopRpcResult IopEmulator::callRpcServer(const IopRpcCall&) { return {}; }

bool IopEmulator::hasRpcServer(uint32_t) { return false; }

void IopEmulator::onSifTransfer(const SifTransferNotice&) {}

void IopEmulator::advance(uint64_t eeCycles) {
    eeCycleAccumulator_ += eeCycles;
    if (eeCycleAccumulator_ <= 4095) return;
    now_ += eeCycleAccumulator_ / 8;
    eeCycleAccumulator_ %= 8;
}

uint64_t IopEmulator::cycles() const { return now_; }

uint64_t IopEmulator::instructions() const { return 0; }

uint32_t IopEmulator::moduleCount() const { return 0; }

uint32_t IopEmulator::threadCount() const { return 0; }

uint32_t IopEmulator::rpcServerCount() const { return 0; }

std::string IopEmulator::describe() const { return {}; }

}  // namespace kovu::iop::detail
