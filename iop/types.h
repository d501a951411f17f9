#pragma once
// Records that cross between the EE side and the IOP side: module loads,
// SIF RPC calls and their answers, SIF transfer notices and the IOP side's
// diagnostic snapshot.

#include <cstdint>
#include <string>
#include <vector>

namespace kovu::iop {

// Result of loading an IOP module.
struct IopModuleLoadResult {
    bool answered = false;     // the IOP side took the request (every path of the IOP runtime sets it)
    int32_t moduleId = -1;     // above 0 for a loaded module: emulated ids, or high-level ids from 0x40000000
    int32_t startResult = -1;  // -1 when nothing was loaded; 0 for a high-level module
};

// One SIF RPC handed to the IOP side. The runtime's forwarder writes the
// binding token into the first field.
struct IopRpcCall {
    uint64_t bindingToken = 0;
    uint32_t clientAddress = 0;
    uint32_t serverAddress = 0;   // 0 when the client is not bound
    uint32_t serverFunction = 0;  // word 1 of the guest server record
    uint32_t serverBuffer = 0;    // word 2 of the guest server record
    uint32_t serviceId = 0;
    uint32_t functionNumber = 0;
    uint32_t mode = 0;            // bit 0: no wait
    uint32_t sendAddress = 0;
    uint32_t sendSize = 0;
    uint32_t receiveAddress = 0;
    uint32_t receiveSize = 0;
    uint32_t endFunction = 0;
    uint32_t endParameter = 0;
};

// The IOP side's answer to one SIF RPC; all zero means unanswered.
struct IopRpcResult {
    bool handled = false;
    uint32_t replyAddress = 0;
    bool signalOnNoWait = false;
    uint8_t signalNow = 0;
    uint32_t endDone = 0;
    uint32_t noEeServer = 0;
    uint32_t eeFunction = 0;
    uint32_t eeArguments[4] = {0, 0, 0, 0};
    uint32_t defaultReplyAddress = 0;
};

// The two candidate layouts of one SifCallRpc's last five arguments, offered
// to the IOP side before the call: the register set (t0-t3, sp+0) and the
// stack set (sp+16 to sp+32), each with its plausibility.
struct IopRpcLayoutQuery {
    struct ArgumentSet {
        uint32_t sendSize = 0;
        uint32_t receiveAddress = 0;
        uint32_t receiveSize = 0;
        uint32_t endFunction = 0;
        uint32_t endParameter = 0;
        bool plausible = false;
    };
    uint32_t serviceId = 0;  // 0 for a client never bound
    uint32_t functionNumber = 0;
    ArgumentSet registers;
    ArgumentSet stack;
};

// Answers of a layout hint.
inline constexpr int kLayoutNoOpinion = 0;
inline constexpr int kLayoutRegisters = 1;
inline constexpr int kLayoutStack = 2;

// Notice of one SIF DMA transfer, given before and after the data moves.
struct SifTransferNotice {
    uint32_t direction = 0;  // 0 EE to IOP, 1 IOP to EE
    uint32_t phase = 0;      // 0 before, 1 after
    uint32_t source = 0;
    uint32_t destination = 0;
    uint32_t size = 0;
};

// One statistic of a high-level IOP service.
struct IopServiceStat {
    std::string name;
    uint64_t value = 0;
    bool hexadecimal = false;  // shown as "0x" and hexadecimal digits
};

// One high-level IOP service as the diagnostics show it.
struct IopModuleInfo {
    std::string name;
    std::vector<uint32_t> serviceIds;
    bool active = false;
    std::vector<IopServiceStat> stats;
};

// The IOP side's snapshot for the state dump, the black box and the engine
// panel; the counters come first, in the order the state dump prints them.
struct IopDiagnostics {
    uint64_t iopCycles = 0;
    uint64_t iopInstructions = 0;
    uint32_t loadedModules = 0;
    uint32_t iopThreads = 0;
    uint32_t rpcServers = 0;
    std::vector<IopModuleInfo> services;  // in service order
    std::vector<std::string> notes;       // load notes, the SID-map error, the emulator's dump
};

}  // namespace kovu::iop
