/*
 * Moves data and calls between IOP memory and EE guest memory. The two hle functions take
 * arguments from the registers and stack of the calling context and leave the answer in v0. Export
 * 17 stores a server in a host-side map; callRpcServer later finds it by service id, copies the
 * EE's input into its buffer, runs its function and copies the reply back. Going the other way,
 * transfers and command packets are checked and copied before the call returns.
 */
#include "iop/sif_state.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <vector>

#include "iop/guest_executor.h"
#include "iop/host.h"
#include "iop/memory.h"
#include "iop/thread_manager.h"

namespace kovu::iop::detail {

namespace {

constexpr uint32_t kRamSize = 0x200000;
constexpr uint32_t kDmaRecordSize = 16;
constexpr uint32_t kMaxDmaRecords = 32;
constexpr uint32_t kPacketMin = 16;
constexpr uint32_t kPacketMax = 112;
constexpr uint32_t kEeCallLogLimit = 16;

// IOP-to-EE RPC calls logged, for the life of the process.
std::atomic<uint32_t> eeCallsLogged{0};

void setV0(IopCpuContext& ctx, uint32_t value) { ctx.gpr[iop_reg::kV0] = value; }

}  // namespace

IopSifState::IopSifState(IopHost& host, IopMemory& memory, IopThreadManager& threads, IopGuestExecutor& executor)
    : host_(host), memory_(memory), threads_(threads), executor_(executor) {}

// Only a thread running on its own context is put to sleep. A nested call has a separate context,
// and there the yield request merely ends that call's turn, leaving the thread's state alone.
void IopSifState::sleepCurrent(IopCpuContext& ctx) {
    if (IopThread* thread = threads_.current(); thread != nullptr && &thread->context == &ctx) {
        thread->state = IopThreadState::Sleep;
    }
    ctx.yieldRequested = true;
}

bool IopSifState::valid(uint32_t address, uint32_t length) const { return memory_.isWritten(address, length); }

// Arguments five and up lie on the stack above the 16 bytes reserved for a0 to a3, so offset 16 is
// the fifth and 24 the seventh. This holds only while sp is still as the caller left it.
uint32_t IopSifState::stackArgument(const IopCpuContext& ctx, uint32_t offset) const {
    return memory_.read32(ctx.gpr[iop_reg::kSp] + offset);
}

// Ids run from 1 to 0x7FFFFFFF and then start again at 1, so none is 0, the failure answer of
// dmaToEe and sendCommand, or negative as a signed value.
int32_t IopSifState::takeTransferId() {
    const int32_t id = nextTransferId_;
    nextTransferId_ = id == 0x7FFFFFFF ? 1 : id + 1;
    return id;
}

void IopSifState::reset() {
    servers_.clear();
    nextTransferId_ = 1;
    initialised_ = 0;
}

bool IopSifState::hleSifman(uint32_t exportIndex, IopCpuContext& ctx) {
    switch (exportIndex) {
        case 4:
        case 5:
            initialised_ = 1;
            setV0(ctx, 0);
            break;
        case 7: setV0(ctx, dmaToEe(ctx.gpr[iop_reg::kA0], ctx.gpr[iop_reg::kA1])); break;
        case 8: setV0(ctx, 0xFFFFFFFFu); break;  // every transfer is complete
        case 29: setV0(ctx, initialised_); break;
        default: setV0(ctx, 0); break;
    }
    return true;
}

// Every source range is checked, and every destination read once, before
// anything is copied; records copied before a later write fails stay copied.
uint32_t IopSifState::dmaToEe(uint32_t records, uint32_t count) {
    // The bound keeps the read within the 512-byte table; a negative guest count is a huge
    // unsigned value here and is refused too.
    if (records == 0 || count < 1 || count > kMaxDmaRecords) return 0;
    std::array<uint8_t, kMaxDmaRecords * kDmaRecordSize> table{};
    if (!memory_.readBlock(records, table.data(), count * kDmaRecordSize)) return 0;
    struct Transfer {
        uint32_t source, destination, size;
    };
    std::vector<Transfer> transfers;
    uint32_t largest = 0;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t source, destination;
        int32_t size;
        std::memcpy(&source, &table[i * kDmaRecordSize], 4);
        std::memcpy(&destination, &table[i * kDmaRecordSize + 4], 4);
        std::memcpy(&size, &table[i * kDmaRecordSize + 8], 4);
        // Such a record is skipped without failing the call, so a table holding nothing else
        // copies nothing and still yields an id.
        if (size <= 0) continue;
        if (!valid(source, uint32_t(size))) return 0;
        transfers.push_back({source, destination, uint32_t(size)});
        largest = std::max(largest, uint32_t(size));
    }
    std::vector<uint8_t> scratch(largest);
    for (const Transfer& t : transfers) {
        if (!host_.readGuest(t.destination, scratch.data(), t.size)) return 0;
    }
    for (const Transfer& t : transfers) {
        if (!memory_.readBlock(t.source, scratch.data(), t.size)) return 0;
        if (!host_.writeGuest(t.destination, scratch.data(), t.size)) return 0;
    }
    return uint32_t(takeTransferId());
}

bool IopSifState::hleSifcmd(uint32_t exportIndex, IopCpuContext& ctx) {
    if (exportIndex < 4 || exportIndex > 29) return false;
    const uint32_t a0 = ctx.gpr[iop_reg::kA0];
    const uint32_t a1 = ctx.gpr[iop_reg::kA1];
    char line[128];
    switch (exportIndex) {
        case 12:
        case 13: setV0(ctx, sendCommand(ctx)); break;
        case 15:
            // The 40 bytes cover the last word written, at offset 36, whose top four bits are
            // forced to 8: a1 = 0x123 gives 0x80000123. A refused record is left alone, and v0 is
            // 0 either way.
            if (a0 != 0 && valid(a0, 40)) {
                memory_.write32(a0 + 36, 0x80000000u | (a1 & 0x0FFFFFFFu));
                memory_.write32(a0 + 16, 0);
            }
            std::snprintf(line, sizeof(line), "[IOP] sceSifBindRpc to EE sid=0x%x (marked bound)", a1);
            host_.log(kIopLogInfo, line);
            setV0(ctx, 0);
            break;
        case 16: {
            // Nothing reaches the EE; the receive buffer is cleared.
            const uint32_t receive = stackArgument(ctx, 20);
            const uint32_t receiveSize = stackArgument(ctx, 24);
            if (receive != 0 && receiveSize >= 1 && receiveSize <= 0xFFFF && valid(receive, receiveSize)) {
                memory_.zeroBlock(receive, receiveSize);
            }
            if (eeCallsLogged.fetch_add(1, std::memory_order_relaxed) < kEeCallLogLimit) {
                std::snprintf(line, sizeof(line), "[IOP] sceSifCallRpc to EE fno=0x%x mode=0x%x (not executed)", a1,
                              ctx.gpr[iop_reg::kA2]);
                host_.log(kIopLogInfo, line);
            }
            setV0(ctx, 0);
            break;
        }
        case 17: {
            ServerEntry entry;
            entry.sid = a1;
            entry.record = a0;
            entry.function = ctx.gpr[iop_reg::kA2];
            entry.gp = ctx.gpr[iop_reg::kGp];
            entry.buffer = ctx.gpr[iop_reg::kA3];
            entry.secondFunction = stackArgument(ctx, 16);
            entry.secondBuffer = stackArgument(ctx, 20);
            entry.queue = stackArgument(ctx, 24);
            // A second registration of an sid replaces the first. Calls go by this copy, so later
            // changes to the guest record have no effect on them.
            servers_[a1] = entry;
            if (a0 != 0) {
                memory_.write32(a0 + 32, entry.sid);
                memory_.write32(a0 + 40, entry.function);
                memory_.write32(a0 + 44, entry.buffer);
            }
            setV0(ctx, a0);
            break;
        }
        case 19: setV0(ctx, a0); break;
        case 22:
            sleepCurrent(ctx);
            setV0(ctx, 0);
            break;
        case 24: {
            // The map is keyed by sid but the caller names the record, hence the search. An
            // unknown record is no error.
            const auto found = std::find_if(servers_.begin(), servers_.end(),
                                            [a0](const auto& server) { return server.second.record == a0; });
            if (found != servers_.end()) servers_.erase(found);
            setV0(ctx, 0);
            break;
        }
        default: setV0(ctx, 0); break;
    }
    return true;
}

uint32_t IopSifState::sendCommand(const IopCpuContext& ctx) {
    const uint32_t commandId = ctx.gpr[iop_reg::kA0];
    const uint32_t packet = ctx.gpr[iop_reg::kA1];
    const uint32_t packetSize = ctx.gpr[iop_reg::kA2];
    const uint32_t extra = ctx.gpr[iop_reg::kA3];
    const uint32_t extraDestination = stackArgument(ctx, 16);
    const int32_t signedExtraSize = int32_t(stackArgument(ctx, 20));
    // The lower limit leaves room for the 12-byte header written below; the upper one is the size
    // of the local array.
    if (packet == 0 || packetSize < kPacketMin || packetSize > kPacketMax || !valid(packet, packetSize)) return 0;
    std::array<uint8_t, kPacketMax> bytes{};
    if (!memory_.readBlock(packet, bytes.data(), packetSize)) return 0;

    const uint32_t extraSize = signedExtraSize <= 0 ? 0 : uint32_t(signedExtraSize);
    // The extra data goes first, so it is already in EE memory when the command that names its
    // address is sent.
    if (extraSize != 0) {
        if (extra == 0 || extraDestination == 0 || !valid(extra, extraSize)) return 0;
        std::vector<uint8_t> data(extraSize);
        if (!memory_.readBlock(extra, data.data(), extraSize)) return 0;
        if (!host_.writeGuest(extraDestination, data.data(), extraSize)) return 0;
    }
    // The header overwrites only the local copy, not the IOP's packet. Its first word packs both
    // sizes: a 32-byte packet with 256 extra bytes gives 0x20 | 0x10000 = 0x10020.
    const uint32_t header[3] = {packetSize | (extraSize << 8), extraDestination, commandId};
    std::memcpy(bytes.data(), header, sizeof(header));
    host_.sendSifCommand(commandId, bytes.data(), packetSize);
    return uint32_t(takeTransferId());
}

IopRpcResult IopSifState::callRpcServer(const IopRpcCall& call) {
    IopRpcResult result;
    const auto found = servers_.find(call.serviceId);
    if (found == servers_.end() || found->second.function == 0) return result;
    // Copied because the server's code may itself register or remove servers while it runs, which
    // could invalidate the iterator.
    const ServerEntry server = found->second;

    if (call.sendSize != 0 && server.buffer != 0 && server.buffer < kRamSize) {
        // Input is cut at the end of RAM: 0x1000 bytes for a buffer at 0x1FFF00 become 0x100.
        const uint32_t n = std::min(call.sendSize, kRamSize - server.buffer);
        std::vector<uint8_t> data(n, 0);
        if (host_.readGuest(call.sendAddress, data.data(), n)) memory_.writeBlock(server.buffer, data.data(), n);
    }
    const uint32_t returned =
        executor_.callFunctionDefault(server.function, call.functionNumber, server.buffer, call.sendSize, 0, server.gp);
    // The function returns the address of its reply; on 0 the input buffer is taken as the reply.
    const uint32_t reply = returned != 0 ? returned : server.buffer;

    const uint32_t physical = reply & 0x1FFFFFFFu;
    if (call.receiveAddress != 0 && call.receiveSize != 0 && reply != 0 && physical < kRamSize) {
        const uint32_t n = std::min(call.receiveSize, kRamSize - physical);
        std::vector<uint8_t> data(n, 0);
        if (memory_.readBlock(physical, data.data(), n)) host_.writeGuest(call.receiveAddress, data.data(), n);
        // The part of the receive buffer beyond IOP RAM's end is cleared.
        if (n < call.receiveSize) host_.zeroGuest(call.receiveAddress + n, call.receiveSize - n);
    }
    // Set once the server was called, whether or not the copies before and after it succeeded.
    result.handled = true;
    result.replyAddress = call.receiveAddress;
    result.signalOnNoWait = true;
    result.signalNow = 1;
    result.noEeServer = 1;
    return result;
}

bool IopSifState::hasRpcServer(uint32_t sid) const {
    const auto found = servers_.find(sid);
    return found != servers_.end() && found->second.function != 0;
}

void IopSifState::dropServersInRange(uint32_t start, uint32_t size) {
    // start must be a physical address, since the function's segment bits are masked off.
    // Comparing the difference avoids overflow in start + size: with start 0x10000 and size
    // 0x2000, a function at 0x11FFC goes and one at 0x12000 stays.
    std::erase_if(servers_, [start, size](const auto& server) {
        const uint32_t physical = server.second.function & 0x1FFFFFFFu;
        return physical >= start && physical - start < size;
    });
}

std::string IopSifState::dumpRpcServers() const {
    std::string text = "rpc servers:";
    char entry[48];
    for (const auto& [sid, server] : servers_) {
        std::snprintf(entry, sizeof(entry), " 0x%x(fn=0x%x)", sid, server.function);
        text += entry;
    }
    text += '\n';
    return text;
}

}  // namespace kovu::iop::detail
