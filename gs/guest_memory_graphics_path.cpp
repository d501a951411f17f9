// The graphics data path's members of GuestMemory as the foundation has them:
// the pending-transfer lists, the gathering of DMA data and the GIF hand-off
// are real; VIF processing, the VIF1 worker and the direct GIF paths are inert.

#include <algorithm>

#include "gs/gif_packet_queue.h"
#include "gs/gs_front_end.h"
#include "runtime/guest_memory.h"

namespace {

// Host block and size of the memory that a guest address lies in: the
// scratchpad or RDRAM.
struct SourceMemory {
    const uint8_t* base;
    uint64_t size;
};

SourceMemory sourceMemory(const GuestMemory& memory, uint32_t address) {
    if (GuestMemory::isScratchpadAddress(address)) return {memory.scratchpad, GuestMemory::kScratchpadSize};
    return {memory.rdram, memory.rdramSize()};
}

constexpr uint32_t kChannelBases[3] = {io_reg::kDmaVif0, io_reg::kDmaVif1, io_reg::kDmaGif};
constexpr uint32_t kGifFifoQwords = 16;

}  // namespace

void GuestMemory::processVif0(const uint8_t* /*data*/, size_t /*size*/) {}

void GuestMemory::processVif1(const uint8_t* /*data*/, size_t /*size*/) {}

bool GuestMemory::runScratchpadInterleave(uint32_t /*channelBase*/, uint32_t /*control*/) { return false; }

void GuestMemory::queueDmaTransfer(uint32_t channelBase, uint32_t address, uint32_t qwc) {
    const int channel = io_reg::graphicsChannelIndex(channelBase);
    if (channel < 0) return;
    DmaPendingTransfer transfer;
    transfer.fromScratchpad = isScratchpadAddress(address);
    transfer.address = address;
    transfer.qwc = qwc;
    pendingTransfers[channel].push_back(std::move(transfer));
}

void GuestMemory::appendTagPayload(std::vector<uint8_t>& buffer, uint32_t tagAddress) {
    const uint32_t physical = translateAddress(tagAddress);
    const SourceMemory source = sourceMemory(*this, tagAddress);
    if (source.base == nullptr || static_cast<uint64_t>(physical) + 16 > source.size) return;
    const uint8_t* upper = source.base + physical + 8;
    buffer.insert(buffer.end(), upper, upper + 8);
}

void GuestMemory::appendQwords(std::vector<uint8_t>& buffer, uint32_t address, uint32_t qwc) {
    if (qwc == 0) return;
    const uint32_t physical = translateAddress(address);
    const SourceMemory source = sourceMemory(*this, address);
    if (source.base == nullptr || source.size == 0) return;
    uint64_t offset = physical % source.size;
    uint64_t remaining = uint64_t{qwc} * 16;
    while (remaining > 0) {
        const uint64_t chunk = std::min(remaining, source.size - offset);
        buffer.insert(buffer.end(), source.base + offset, source.base + offset + chunk);
        remaining -= chunk;
        offset = 0;
    }
}

void GuestMemory::countCutChain(uint32_t /*firstTag*/, uint32_t /*tagsWalked*/, size_t /*bytesGathered*/,
                                uint32_t /*lastId*/, uint64_t /*lastRefeUpper*/) {}

void GuestMemory::runPendingTransfers() {
    for (int channel = 0; channel < 3; ++channel) {
        std::vector<DmaPendingTransfer> transfers;
        transfers.swap(pendingTransfers[channel]);
        if (transfers.empty()) continue;

        if (channel == 2) {
            uint64_t qwords = 0;
            for (const DmaPendingTransfer& t : transfers) qwords += t.bytes.empty() ? t.qwc : t.bytes.size() / 16;
            const uint32_t fifo = static_cast<uint32_t>(std::min<uint64_t>(qwords, kGifFifoQwords));
            uint32_t& gifStat = ioRegisters[io_reg::kGifStat];
            gifStat = (gifStat & ~io_reg::kGifStatFqcMask) | (fifo << 24);
        }

        for (DmaPendingTransfer& transfer : transfers) {
            if (transfer.bytes.empty()) appendQwords(transfer.bytes, transfer.address, transfer.qwc);
            const uint8_t* data = transfer.bytes.data();
            const size_t size = transfer.bytes.size();
            if (channel == 0) {
                processVif0(data, size);
            } else if (channel == 1) {
                processVif1(data, size);
            } else if (size >= GifPacketQueue::kMinimumPacketBytes) {
                gifCopyCount.fetch_add(1, std::memory_order_relaxed);
                if (gifPacketQueue != nullptr) {
                    gifPacketQueue->push(3, data, static_cast<uint32_t>(size), false);
                    gifPacketQueue->flush();
                } else if (gifPacketSink) {
                    gifPacketSink(data, static_cast<uint32_t>(size));
                }
            }
        }
        endChannel(channel, kChannelBases[channel]);
    }
}

void GuestMemory::flushMaskedPath3(bool /*flushQueue*/) {}

bool GuestMemory::gifNativePath3(GSFrontEnd& /*gs*/, uint32_t /*chainAddress*/, uint32_t /*control*/) {
    return false;
}

bool GuestMemory::gifNativePath2(GSFrontEnd& /*gs*/, uint32_t /*chainAddress*/, uint32_t /*control*/) {
    return false;
}

void GuestMemory::signalFrameEnd() {
    // Without the VIF1 worker the frame ends here, once VU1 work is done.
    waitVu1Idle();
    if (frameEndCallback) frameEndCallback();
}

void GuestMemory::vifWorkerLoop() {}
