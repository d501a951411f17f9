#pragma once
// kovu::iop::detail::IopSifState: the IOP side of the SIF inside the IOP
// emulator. It serves the "sifman" and "sifcmd" kernel libraries by export
// index and keeps the RPC servers that the game's IRX modules register;
// callServer answers an EE RPC with such a server, running its function on
// the interpreter as a nested call and copying the reply into EE memory.
// IOP-to-EE DMA and command packets go out through the IopHost; the IOP's
// own RPC calls to the EE are not carried out. Game thread only.
//
// Every IOP range read here must be "valid": inside the 2 MB of IOP RAM and
// written or allocated since the IOP reset.

#include <cstdint>
#include <string>
#include <unordered_map>

#include "iop/cpu_context.h"
#include "iop/types.h"

namespace kovu::iop {
class IopHost;
}

namespace kovu::iop::detail {

class IopGuestExecutor;
class IopMemory;
class IopThreadManager;

class IopSifState {
public:
    // The executor runs the server functions as nested calls.
    IopSifState(IopHost& host, IopMemory& memory, IopThreadManager& threads, IopGuestExecutor& executor);

    // The libraries' exports: each writes v0 and answers whether it served
    // the export (sifman serves every export, sifcmd exports 4 to 29).
    bool hleSifman(uint32_t exportIndex, IopCpuContext& ctx);
    bool hleSifcmd(uint32_t exportIndex, IopCpuContext& ctx);

    // One EE RPC answered by the IRX server of its sid; all zero (not
    // handled) when no server with a function is registered for it.
    IopRpcResult callRpcServer(const IopRpcCall& call);
    bool hasRpcServer(uint32_t sid) const;
    size_t serverCount() const { return servers_.size(); }
    // Drops the servers whose function lies in [start, start + size) (a module unload).
    void dropServersInRange(uint32_t start, uint32_t size);
    // Empty server table, transfer ids from 1, SIF not initialised.
    void reset();
    // "rpc servers:" and " 0x<sid>(fn=0x<function>)" per server, then a line feed.
    std::string dumpRpcServers() const;

private:
    struct ServerEntry {
        uint32_t sid = 0;
        uint32_t record = 0;
        uint32_t function = 0;
        uint32_t gp = 0;
        uint32_t buffer = 0;
        uint32_t secondFunction = 0;
        uint32_t secondBuffer = 0;
        uint32_t queue = 0;
    };

    bool valid(uint32_t address, uint32_t length) const;
    uint32_t stackArgument(const IopCpuContext& ctx, uint32_t offset) const;
    int32_t takeTransferId();
    uint32_t dmaToEe(uint32_t records, uint32_t count);
    uint32_t sendCommand(const IopCpuContext& ctx);

    // The serve loop: the current IOP thread sleeps and its turn ends.
    void sleepCurrent(IopCpuContext& ctx);

    IopHost& host_;
    IopMemory& memory_;
    IopThreadManager& threads_;
    IopGuestExecutor& executor_;
    std::unordered_map<uint32_t, ServerEntry> servers_;
    int32_t nextTransferId_ = 1;
    uint8_t initialised_ = 0;
};

}  // namespace kovu::iop::detail
