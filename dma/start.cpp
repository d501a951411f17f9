// The start of a DMA transfer by a write of STR to a channel's control register.

#include "dma/chain_walk.h"
#include "runtime/guest_memory.h"

void GuestMemory::startDmaTransfer(uint32_t channelBase, uint32_t control) {
    auto dCtrl = ioRegisters.find(io_reg::kDCtrl);
    if (dCtrl != ioRegisters.end() && (dCtrl->second & 1) == 0) return;  // DMAE clear

    const uint32_t madr = ioRegisters[channelBase + io_reg::kDmaMadr];
    // QWC is a 16-bit register; the upper bits never widen a transfer.
    const uint32_t qwc = ioRegisters[channelBase + io_reg::kDmaQwc] & 0xFFFF;
    dmaStartCount.fetch_add(1, std::memory_order_relaxed);

    if (runScratchpadTransfer(channelBase, control)) return;
    const int channel = io_reg::graphicsChannelIndex(channelBase);
    if (channel < 0) return;
    if (channelBase != io_reg::kDmaVif0 && gsMemory == nullptr) return;

    const uint32_t mode = (control >> 2) & 3;
    if (mode == 1) {
        walkChannelChain(channelBase, control);
    } else if (qwc > 0) {
        queueDmaTransfer(channelBase, madr, qwc);
    }

    if (channelBase == io_reg::kDmaGif && !gifConsumerBound()) return;
    runPendingTransfers();
}

void GuestMemory::walkChannelChain(uint32_t channelBase, uint32_t control) {
    DmaChainStart start;
    start.channelBase = channelBase;
    start.control = control;
    start.tagAddress = ioRegisters[channelBase + io_reg::kDmaTadr];
    start.asr0 = ioRegisters[channelBase + io_reg::kDmaAsr0];
    start.asr1 = ioRegisters[channelBase + io_reg::kDmaAsr1];

    DmaChainResult walk = walkSourceChain(*this, start);

    ioRegisters[channelBase + io_reg::kDmaTadr] = walk.nextTagAddress;
    ioRegisters[channelBase + io_reg::kDmaAsr0] = walk.asr0;
    ioRegisters[channelBase + io_reg::kDmaAsr1] = walk.asr1;
    // STR stays set until the channel ends.
    ioRegisters[channelBase] = (control & 0xFFCF) | (walk.asp << 4) | (walk.tagField << 16);
    if (channelBase == io_reg::kDmaVif1) {
        countCutChain(start.tagAddress, walk.tagsWalked, walk.bytes.size(), walk.lastId, walk.lastRefeUpper,
                      walk.tagAddresses, walk.tagWords);
    }
    // A chain that gathered nothing still queues its (empty) record, so its
    // channel ends and raises its interrupt like any other: a game waiting
    // for that interrupt must not hang.
    DmaPendingTransfer transfer;
    transfer.data = std::move(walk.bytes);
    pendingTransfers[io_reg::graphicsChannelIndex(channelBase)].push_back(std::move(transfer));
}
