/*
 * Appends quadwords to a packet and sends a finished packet to the GS through the GIF DMA channel.
 * The upload copies the packet to a guest heap block, starts the channel on it, and frees the
 * block once no queued transfer refers to it.
 */
#include "stubs/efont_gif.h"

#include <algorithm>
#include <cstring>

#include "runtime/guest_range.h"
#include "runtime/io_registers.h"
#include "runtime/ps2_runtime.h"
#include "stubs/efont_state.h"
#include "dma/path.h"

namespace ps2_stubs::efont {

namespace {

constexpr uint32_t kGifStartFromMemory = 0x101;  // STR, direction from memory, normal mode

// A pending transfer with its own data no longer needs guest memory; one with empty data still
// reads from its address, so its block must stay allocated.
bool transferStillReads(const GuestMemory& memory, uint32_t block) {
    const std::vector<DmaPendingTransfer>& gif = memory.pendingTransfers[2];
    return std::any_of(gif.begin(), gif.end(), [block](const DmaPendingTransfer& transfer) {
        return transfer.data.empty() && transfer.address == block;
    });
}

}  // namespace

void appendQuadword(std::vector<uint8_t>& packet, Quadword qword) {
    const size_t at = packet.size();
    packet.resize(at + kQuadwordBytes);
    std::memcpy(packet.data() + at, &qword.low, 8);
    std::memcpy(packet.data() + at + 8, &qword.high, 8);
}

bool uploadThroughGif(PS2Runtime& runtime, const std::vector<uint8_t>& packet, bool runNow) {
    const uint32_t size = static_cast<uint32_t>(packet.size());
    const uint32_t block = runtime.guestMalloc(size, kPacketAlignment);
    uint8_t* host = block != 0 ? guest_range::guestRangeToHost(runtime.memory.getRDRAM(), block, size) : nullptr;
    if (host == nullptr) {
        runtime.guestFree(block);
        return false;
    }
    // Guest DMA reads guest memory, so the host-side packet has to be in the block before the
    // channel starts.
    std::memcpy(host, packet.data(), size);

    GuestMemory& memory = runtime.memory;
    memory.writeIORegister(io_reg::kDmaGif + io_reg::kDmaMadr, block);
    memory.writeIORegister(io_reg::kDmaGif + io_reg::kDmaQwc, size / kQuadwordBytes);
    // Written last because the start bit sets the channel going with the address and count already
    // stored. The count is in whole quadwords: a 96-byte packet gives 6.
    memory.writeIORegister(io_reg::kDmaGif, kGifStartFromMemory);
    if (runNow) DmaPath(memory).runPendingTransfers();
    // A transfer that ran (or never started) copied what it needed already.
    if (!transferStillReads(memory, block)) runtime.guestFree(block);
    return true;
}

}  // namespace ps2_stubs::efont
