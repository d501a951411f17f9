#pragma once
// kovu::iop::IopRuntime: the IOP side as PS2Runtime owns it. For every module
// load, module stop and SIF RPC it decides whether an emulated IRX module or
// a high-level service answers; it turns EE time into IOP time.

#include <cstdint>
#include <memory>
#include <string_view>

#include "iop/iop_types.h"

namespace kovu::iop {

class IopHost;
namespace detail {
class IopEmulator;
}

class IopRuntime {
public:
    explicit IopRuntime(IopHost& host);
    ~IopRuntime();
    IopRuntime(IopRuntime&&) noexcept;
    IopRuntime& operator=(IopRuntime&&) noexcept;

    // Resets the module registry, every high-level service and the emulator.
    void reset();
    IopModuleLoadResult loadModule(std::string_view path, const uint8_t* args, int32_t argsLength);
    // Loads and starts the IRX image at guestAddress in EE RDRAM.
    IopModuleLoadResult loadModuleBuffer(uint32_t guestAddress, const uint8_t* args, int32_t argsLength);
    bool stopModule(int32_t moduleId, int32_t& result);
    // First non-zero layout answer of the loaded services; 0 when none.
    int callLayoutHint(const IopRpcCall& call);
    bool hasService(uint32_t serviceId);
    IopRpcResult callRpc(const IopRpcCall& call);
    void onSifTransfer(const SifTransferNotice& transfer);
    // Runs the IOP for accumulated EE cycles / 8 once more than 4,095 gathered.
    void advance(uint64_t eeCycles) noexcept;
    IopDiagnostics snapshot();

    // The emulator, whose memory the runtime's IOP memory forwarders use.
    detail::IopEmulator& emulator();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace kovu::iop
