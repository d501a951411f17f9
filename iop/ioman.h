#pragma once
// kovu::iop::detail::IopIoman: the ioman library's device list: the drivers
// that IRX modules add and remove, at most 16, with their add and remove
// operations run as nested IOP calls. No file operation is served.

#include <cstdint>
#include <string>
#include <vector>

#include "iop/cpu_context.h"

namespace kovu::iop::detail {

class IopGuestExecutor;
class IopMemory;

class IopIoman {
public:
    static constexpr size_t kMaxDevices = 16;
    static constexpr uint32_t kNameMaxBytes = 64;

    struct Device {
        uint32_t record = 0;
        uint32_t gp = 0;
        std::string name;
    };

    explicit IopIoman(IopMemory& memory) : memory_(memory) {}
    void reset() { devices_.clear(); }
    bool handle(uint32_t exportIndex, IopCpuContext& ctx, IopGuestExecutor& executor);
    const std::vector<Device>& devices() const { return devices_; }

private:
    int32_t addDevice(uint32_t record, uint32_t gp, IopGuestExecutor& executor);
    int32_t removeDevice(uint32_t nameAddress, IopGuestExecutor& executor);

    IopMemory& memory_;
    std::vector<Device> devices_;
};

}  // namespace kovu::iop::detail
