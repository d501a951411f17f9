#pragma once
// kovu::iop::detail::IopEmulator: the interpreted IOP with its 2 MB of RAM.
// The run loop and the module loader arrive later; the memory operations
// that the runtime forwards work now.

#include <cstdint>
#include <string>
#include <string_view>

#include "iop/iop_memory.h"
#include "iop/iop_types.h"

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

    // The run loop, the module loader and the IRX RPC servers (the IOP
    // runtime's entry points). Until they land no module loads, no server
    // answers and the counts are 0; EE time passes as idle IOP time.
    void reset();
    IopModuleLoadResult loadModule(std::string_view path, const uint8_t* args, int32_t argsLength);
    IopModuleLoadResult loadModuleBuffer(uint32_t eeAddress, const uint8_t* args, int32_t argsLength);
    // False when the id is not a loaded module; result (when given) takes the stop result.
    bool stopModule(int32_t moduleId, int32_t* result);
    IopRpcResult callRpcServer(const IopRpcCall& call);
    bool hasRpcServer(uint32_t serviceId);
    void onSifTransfer(const SifTransferNotice& notice);
    // Gathers EE cycles; once more than 4,095 gathered, runs gathered / 8 IOP cycles.
    void advance(uint64_t eeCycles);
    uint64_t cycles() const;
    uint64_t instructions() const;
    uint32_t moduleCount() const;
    uint32_t threadCount() const;
    uint32_t rpcServerCount() const;
    // Threads, RPC servers and modules as text; "" when there is nothing.
    std::string describe() const;

private:
    IopHost& host_;
    IopMemory memory_;
    uint64_t eeCycleAccumulator_ = 0;  // EE cycles received and not yet run
    uint64_t now_ = 0;                 // IOP cycles since the last reset
};

}  // namespace kovu::iop::detail
