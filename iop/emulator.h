#pragma once
// kovu::iop::detail::IopEmulator: the interpreted IOP. It loads the game's
// IRX modules into 2 MB of IOP RAM and runs them on the R3000 interpreter,
// with the IOP kernel libraries served in host code by library name and
// export index. It has no thread of its own: it runs when the IOP runtime
// hands it EE time (one IOP cycle per eight EE cycles), loads a module or
// calls an emulated RPC server, all on the game thread.
//
// cycles, instructions, the counts and describe may be read from other
// threads: they answer from a copy that the game thread publishes.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "iop/types.h"

namespace kovu::iop {
class IopHost;
}

namespace kovu::iop::detail {

class IopMemory;

class IopEmulator {
public:
    struct Impl;

    explicit IopEmulator(IopHost& host);
    ~IopEmulator();
    IopEmulator(const IopEmulator&) = delete;
    IopEmulator& operator=(const IopEmulator&) = delete;

    void reset();
    // Reads the IRX file through the host, then loads and starts it.
    IopModuleLoadResult loadModule(std::string_view path, const uint8_t* args, int32_t argsLength);
    // Loads and starts the IRX image held in EE memory at eeAddress.
    IopModuleLoadResult loadModuleBuffer(uint32_t eeAddress, const uint8_t* args, int32_t argsLength);
    bool stopModule(int32_t moduleId, int32_t* result = nullptr);
    IopRpcResult callRpcServer(const IopRpcCall& call);
    bool hasRpcServer(uint32_t serviceId);
    void onSifTransfer(const SifTransferNotice& transfer);
    // Runs a slice of accumulated EE cycles / 8 once more than 4,095 gathered.
    void advance(uint64_t eeCycles);

    uint32_t allocIopMemory(uint32_t size, uint32_t alignment);
    bool freeIopMemory(uint32_t iopAddress);
    // Copies between IOP RAM (0 to 0x1FFFFF, its KSEG0 and KSEG1 mirrors) and
    // the host; false, touching nothing, when the range leaves RAM.
    bool readMemory(uint32_t iopAddress, void* buffer, uint32_t length);
    bool writeMemory(uint32_t iopAddress, const void* buffer, uint32_t length);
    bool zeroMemory(uint32_t iopAddress, uint32_t length);
    bool checkRange(uint32_t iopAddress, uint32_t length);

    uint64_t cycles() const;
    uint64_t instructions() const;
    uint32_t moduleCount() const;
    uint32_t threadCount() const;
    uint32_t rpcServerCount() const;
    std::string describe() const;

    IopMemory& memory();
    IopHost& host();
    Impl& impl() { return *impl_; }

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace kovu::iop::detail
