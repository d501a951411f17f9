#pragma once
// kovu::iop::IopRuntime: the IOP side as PS2Runtime owns it. It holds the
// high-level IOP services, the map from RPC service id to the active
// service, the IOP module registry and the IOP emulator. For every module
// load, module stop and SIF RPC that the EE side hands over it decides
// whether an emulated IRX module or a high-level service answers; it turns
// EE time into IOP time and builds the IOP side's diagnostic snapshot.
//
// Everything runs on the game thread except snapshot, which any thread may
// take: the runtime's own lock serialises it with every other operation.

#include <cstdint>
#include <memory>
#include <string_view>

#include "iop/types.h"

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

    // Resets the module registry, the load notes, every high-level service
    // and the emulator; afterwards no service is active.
    void reset();
    // "rom0:" paths go to the registry; other known devices to the emulator
    // first, then to the registry by module name (with a fall-back note);
    // an unknown device fails with {answered, -1, -1}.
    IopModuleLoadResult loadModule(std::string_view path, const uint8_t* args, int32_t argsLength);
    // Loads and starts the IRX image at guestAddress in EE memory (emulator only).
    IopModuleLoadResult loadModuleBuffer(uint32_t guestAddress, const uint8_t* args, int32_t argsLength);
    // A high-level module loses one reference (out = 0); else the emulator
    // stops it. False when neither knows the id.
    bool stopModule(int32_t moduleId, int32_t& out);
    // First non-zero layout answer of the active services; 0 when none.
    int callLayoutHint(const IopRpcLayoutQuery& query);
    // The sid is in the SID map, or an emulated IRX module serves it.
    bool hasService(uint32_t serviceId);
    // The emulator's IRX server first; else the active service of the sid.
    IopRpcResult callRpc(const IopRpcCall& call);
    void onSifTransfer(const SifTransferNotice& notice);
    // EE cycles for the emulator, which runs one IOP cycle per eight.
    void advance(uint64_t eeCycles) noexcept;
    IopDiagnostics snapshot();

    // The emulator, whose memory the runtime's IOP memory forwarders use.
    detail::IopEmulator& emulator();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace kovu::iop
