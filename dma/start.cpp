// The start of a DMA transfer by a write of STR to a channel's control register.

#include "dma/path.h"
#include "dma/chain_walk.h"
#include "runtime/guest_memory.h"

void DmaPath::startDmaTransfer(uint32_t channelBase, uint32_t control) {
    auto dCtrl = memory.ioRegisters.find(io_reg::kDCtrl);
    if (dCtrl != memory.ioRegisters.end() && (dCtrl->second & 1) == 0) return;  // DMAE clear

    const uint32_t madr = memory.ioRegisters[channelBase + io_reg::kDmaMadr];
    // QWC is a 16-bit register; the upper bits never widen a transfer.
    const uint32_t qwc = memory.ioRegisters[channelBase + io_reg::kDmaQwc] & 0xFFFF;
    memory.dmaStartCount.fetch_add(1, std::memory_order_relaxed);

    if (runScratchpadTransfer(channelBase, control)) return;
    const int channel = io_reg::graphicsChannelIndex(channelBase);
    if (channel < 0) return;
    if (channelBase != io_reg::kDmaVif0 && memory.gsMemory == nullptr) return;

    const uint32_t mode = (control >> 2) & 3;
    if (mode == 1) {
        walkChannelChain(channelBase, control);
    } else if (qwc > 0) {
        queueDmaTransfer(channelBase, madr, qwc);
    }

    if (channelBase == io_reg::kDmaGif && !memory.gifConsumerBound()) return;
    runPendingTransfers();
}

void DmaPath::walkChannelChain(uint32_t channelBase, uint32_t control) {
    DmaChainStart start;
    start.channelBase = channelBase;
    start.control = control;
    start.tagAddress = memory.ioRegisters[channelBase + io_reg::kDmaTadr];
    start.asr0 = memory.ioRegisters[channelBase + io_reg::kDmaAsr0];
    start.asr1 = memory.ioRegisters[channelBase + io_reg::kDmaAsr1];

    DmaChainResult walk = walkSourceChain(memory, start);

    memory.ioRegisters[channelBase + io_reg::kDmaTadr] = walk.nextTagAddress;
    memory.ioRegisters[channelBase + io_reg::kDmaAsr0] = walk.asr0;
    memory.ioRegisters[channelBase + io_reg::kDmaAsr1] = walk.asr1;
    // STR stays set until the channel ends.
    memory.ioRegisters[channelBase] = (control & 0xFFCF) | (walk.asp << 4) | (walk.tagField << 16);
    if (channelBase == io_reg::kDmaVif1) {
        countCutChain(start.tagAddress, walk.tagsWalked, walk.bytes.size(), walk.lastId, walk.lastRefeUpper,
                      walk.tagAddresses, walk.tagWords);
    }
    // A chain that gathered nothing still queues its (empty) record, so its
    // channel ends and raises its interrupt like any other: a game waiting
    // for that interrupt must not hang.
    DmaPendingTransfer transfer;
    transfer.data = std::move(walk.bytes);
    memory.pendingTransfers[io_reg::graphicsChannelIndex(channelBase)].push_back(std::move(transfer));
}
