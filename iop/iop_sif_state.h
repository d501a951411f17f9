#pragma once
// kovu::iop::detail::IopSifState: the IOP side of the SIF: the sifcmd and
// sifman libraries and the RPC servers that IRX modules register. Not served
// yet: no server is ever registered and every export answers not served.

#include <cstdint>
#include <string>

#include "iop/iop_cpu_context.h"
#include "iop/iop_types.h"

namespace kovu::iop {
class IopHost;
}

namespace kovu::iop::detail {

class IopMemory;
class IopThreadManager;

class IopSifState {
public:
    IopSifState(IopHost& host, IopMemory& memory, IopThreadManager& threads)
        : host_(host), memory_(memory), threads_(threads) {}
    void reset() {}
    bool hleSifcmd(uint32_t /*exportIndex*/, IopCpuContext& /*ctx*/) { return false; }
    bool hleSifman(uint32_t /*exportIndex*/, IopCpuContext& /*ctx*/) { return false; }
    IopRpcResult callRpcServer(const IopRpcCall& /*call*/) { return {}; }
    bool hasRpcServer(uint32_t /*serviceId*/) const { return false; }
    size_t serverCount() const { return 0; }
    void dropServersInRange(uint32_t /*base*/, uint32_t /*size*/) {}
    std::string dumpRpcServers() const { return {}; }

private:
    IopHost& host_;
    IopMemory& memory_;
    IopThreadManager& threads_;
};

}  // namespace kovu::iop::detail
