#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace kovu::iop {

struct IopModuleLoadResult {
    bool ok = false;
    int32_t moduleId = 0;
};

// One SIF RPC handed to the IOP side.
struct IopRpcCall {
    uint32_t bindingSequence = 0;
    uint32_t clientAddress = 0;
    uint32_t serverAddress = 0;
    uint32_t serviceId = 0;
    uint32_t functionNumber = 0;
    uint32_t mode = 0;
    uint32_t sendAddress = 0;
    uint32_t sendSize = 0;
    uint32_t receiveAddress = 0;
    uint32_t receiveSize = 0;
    uint32_t endFunction = 0;
    uint32_t endParameter = 0;
};

struct IopRpcResult {
    bool handled = false;
};

struct IopSifTransfer {
    uint32_t source = 0;
    uint32_t destination = 0;
    uint32_t size = 0;
    uint32_t attributes = 0;
};

// The fields that the state dump prints, in this order.
struct IopDiagnostics {
    uint64_t iopCycles = 0;
    uint64_t iopInstructions = 0;
    uint32_t loadedModules = 0;
    uint32_t iopThreads = 0;
    uint32_t rpcServers = 0;
    std::vector<std::string> lines;
};

}  // namespace kovu::iop
