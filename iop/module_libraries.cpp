// loadcore and ioman: export tables that modules register and find, and the
// device drivers they add and remove.

#include <algorithm>

#include "iop/export_registry.h"
#include "iop/guest_executor.h"
#include "iop/ioman.h"
#include "iop/loadcore.h"
#include "iop/memory.h"

namespace kovu::iop::detail {

namespace {
constexpr uint32_t kMinusOne = 0xFFFFFFFF;
// Byte offset from the start of an export table to its first entry: a table at 0x10000 yields
// 0x10014.
constexpr uint32_t kTableFirstEntry = 20;
}  // namespace

// Reads a 16-bit version at descriptor + 8 and a name at descriptor + 12, then asks the registry
// for a match. A rejected descriptor and an unknown library both give 0.
uint32_t IopLoadcore::findLibrary(uint32_t descriptor) {
    if (descriptor == 0 || IopMemory::physicalAddress(descriptor) >= kDescriptorLimit) return 0;
    const uint16_t version = memory_.read16(descriptor + 8);
    std::string name;
    // The name field holds at most 8 bytes and has no terminator when it is full, so the loop is
    // bounded by the count as well as by the zero byte.
    for (uint32_t i = 0; i < 8; ++i) {
        const char c = static_cast<char>(memory_.read8(descriptor + 12 + i));
        if (c == '\0') break;
        name.push_back(c);
    }
    const uint32_t table = registry_.findTableAddress(name, version);
    return table != 0 ? table + kTableFirstEntry : 0;
}

bool IopLoadcore::handle(uint32_t exportIndex, IopCpuContext& ctx) {
    const uint32_t a0 = ctx.gpr[iop_reg::kA0];
    uint32_t& v0 = ctx.gpr[iop_reg::kV0];
    switch (exportIndex) {
    case 6:
    case 10: v0 = registry_.registerTable(a0) ? 0 : kMinusOne; return true;
    case 7: v0 = registry_.releaseTable(a0) ? 0 : kMinusOne; return true;
    case 11: v0 = findLibrary(a0); return true;
    // Only bits 1 and 2 of the requested mode reach the registry, so 7 is passed on as 6.
    case 27: v0 = static_cast<uint32_t>(registry_.setTableMode(a0, ctx.gpr[iop_reg::kA1] & 6)); return true;
    // These exports have no effect here but count as handled: the guest gets 0, while an unlisted
    // index returns false to the caller.
    case 3: case 4: case 5: case 8: case 9: case 12: case 13: case 14: case 15: case 16: case 17: case 20:
    case 21:
        v0 = 0;
        return true;
    default: return false;
    }
}

// The record holds a name pointer at +0 and the address of an operations table at +16, whose first
// entry is the driver's add function. A missing add function counts as success.
int32_t IopIoman::addDevice(uint32_t record, uint32_t gp, IopGuestExecutor& executor) {
    if (record == 0 || devices_.size() >= kMaxDevices) return -1;
    const uint32_t nameAddress = memory_.read32(record);
    const uint32_t operations = memory_.read32(record + 16);
    if (nameAddress == 0 || operations == 0) return -1;
    std::string name = memory_.readString(nameAddress, kNameMaxBytes);
    if (name.empty()) return -1;
    // The device is listed before its add function runs, so guest code called from there already
    // finds it. The gp is kept because removeDevice later calls back into the same module.
    devices_.push_back({record, gp, std::move(name)});
    if (const uint32_t add = memory_.read32(operations); add != 0) {
        const int32_t result = static_cast<int32_t>(executor.callFunctionDefault(add, record, 0, 0, 0, gp));
        if (result < 0) {
            // The nested call may have changed the list; take out this entry.
            const auto it = std::find_if(devices_.begin(), devices_.end(),
                                         [record](const Device& d) { return d.record == record; });
            if (it != devices_.end()) devices_.erase(it);
            return -1;
        }
    }
    return 0;
}

int32_t IopIoman::removeDevice(uint32_t nameAddress, IopGuestExecutor& executor) {
    const std::string name = memory_.readString(nameAddress, kNameMaxBytes);
    const auto it = std::find_if(devices_.begin(), devices_.end(), [&](const Device& d) { return d.name == name; });
    if (it == devices_.end()) return -1;
    // The copy must come before the erase, which invalidates the iterator. Erasing before the
    // callback also means a nested removal no longer finds this entry.
    const Device device = *it;
    devices_.erase(it);
    const uint32_t operations = memory_.read32(device.record + 16);
    if (operations != 0) {
        // The remove function is the second table entry, at +4. Its result is not used, since the
        // device is already off the list.
        if (const uint32_t remove = memory_.read32(operations + 4); remove != 0) {
            executor.callFunctionDefault(remove, device.record, 0, 0, 0, device.gp);
        }
    }
    return 0;
}

bool IopIoman::handle(uint32_t exportIndex, IopCpuContext& ctx, IopGuestExecutor& executor) {
    uint32_t& v0 = ctx.gpr[iop_reg::kV0];
    switch (exportIndex) {
    case 20: v0 = static_cast<uint32_t>(addDevice(ctx.gpr[iop_reg::kA0], ctx.gpr[iop_reg::kGp], executor)); return true;
    case 21: v0 = static_cast<uint32_t>(removeDevice(ctx.gpr[iop_reg::kA0], executor)); return true;
    default: return false;
    }
}

}  // namespace kovu::iop::detail
