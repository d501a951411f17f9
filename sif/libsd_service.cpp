// LibSdService: the sound library's remote calls, passed with their send and
// receive ranges to the host's sound-effect player. The receive buffer is
// left as the game left it.

#include <array>

#include "iop/host.h"
#include "sif/iop_service.h"

namespace kovu::iop::detail {

namespace {

constexpr uint32_t kLibSdSid = 0x80000701;

class LibSdService final : public IopService {
public:
    explicit LibSdService(IopHost& host) : host_(host) {}

    std::string_view name() const override { return "libsd"; }
    std::span<const uint32_t> serviceIds() const override { return kServiceIds; }
    std::span<const std::string_view> moduleNames() const override { return kModuleNames; }
    void reset() override {}

    IopRpcResult handleRpc(const IopRpcCall& call) override {
        if (call.serviceId != kLibSdSid) return {};
        host_.sdRemote(call.serviceId, call.functionNumber, guestRange(call.sendAddress, call.sendSize),
                       guestRange(call.receiveAddress, call.receiveSize));
        return handledAt(call);
    }

    void appendStats(std::vector<IopServiceStat>&) override {}

private:
    static constexpr std::array<uint32_t, 1> kServiceIds = {kLibSdSid};
    static constexpr std::array<std::string_view, 1> kModuleNames = {"libsd"};

    IopHost& host_;
};

}  // namespace

std::unique_ptr<IopService> makeLibSdService(IopHost& host) { return std::make_unique<LibSdService>(host); }

}  // namespace kovu::iop::detail
