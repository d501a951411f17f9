#pragma once
// kovu::iop::detail::IopService: an IOP module served in host code instead of
// running as IOP code. A service answers SIF RPCs for its service ids while
// a module with one of its names is loaded (the IOP runtime decides that),
// reaching the EE side only through its IopHost.

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "iop/types.h"

namespace kovu::iop {

class IopHost;

namespace detail {

class IopService {
public:
    virtual ~IopService() = default;
    virtual std::string_view name() const = 0;
    virtual std::span<const uint32_t> serviceIds() const = 0;
    virtual std::span<const std::string_view> moduleNames() const = 0;
    // Counters back to zero (an IOP reset).
    virtual void reset() = 0;
    // 0 no opinion, 2 stack layout, any other value register layout.
    virtual int callLayoutHint(const IopRpcLayoutQuery&) { return kLayoutNoOpinion; }
    // All zero when not handled; an answer sets handled and reply address =
    // receive address, the reply already in the receive buffer.
    virtual IopRpcResult handleRpc(const IopRpcCall& call) = 0;
    virtual void onSifTransfer(const SifTransferNotice&) {}
    // Appends the service's statistics; any thread.
    virtual void appendStats(std::vector<IopServiceStat>& stats) = 0;
};

// The answer of a service that handled a call: reply address = receive address.
inline IopRpcResult handledAt(const IopRpcCall& call) {
    IopRpcResult result;
    result.handled = true;
    result.replyAddress = call.receiveAddress;
    return result;
}

// The memory-card server (mcserv): service ids 0x80000400 and 0x80000480.
std::unique_ptr<IopService> makeMcservService(IopHost& host);
// dbcman's version query: service id 0x80001300.
std::unique_ptr<IopService> makeDbcmanService(IopHost& host);
// The sound library's remote interface: service id 0x80000701.
std::unique_ptr<IopService> makeLibSdService(IopHost& host);

}  // namespace detail
}  // namespace kovu::iop
