// The pending transfers of the VIF0, VIF1 and GIF channels: the records a
// start queues, the gathering of guest bytes into them, and the run that
// sends them on and ends their channels.

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "dma/path.h"
#include "vif/path.h"
#include "vif/guest_pieces.h"
#include "vif/gif_packet_queue.h"
#include "runtime/guest_memory.h"

namespace {

struct SourceMemory {
    const uint8_t* base;
    uint64_t size;
};

// The choice goes by the guest address, while callers index the result with the translated offset,
// so both must come from the same address. base can be null, and callers test it.
SourceMemory sourceMemory(const GuestMemory& memory, uint32_t address) {
    if (GuestMemory::isScratchpadAddress(address)) return {memory.scratchpad, GuestMemory::kScratchpadSize};
    return {memory.rdram, memory.rdramSize()};
}

constexpr uint32_t kGifFifoQwords = 16;
constexpr uint32_t kGifChannel = 2;
constexpr uint32_t kVif0Channel = 0;
constexpr uint32_t kVif1Channel = 1;

}  // namespace

// The record holds an address and a count but no bytes; guest memory is read only when the
// transfer runs, so it must still hold the data then.
void DmaPath::queueDmaTransfer(uint32_t channelBase, uint32_t address, uint32_t qwordCount) {
    const int channel = io_reg::graphicsChannelIndex(channelBase);
    if (channel < 0) return;
    DmaPendingTransfer transfer;
    transfer.scratchpad = GuestMemory::isScratchpadAddress(address) ? 1 : 0;
    transfer.address = address;
    transfer.qwordCount = qwordCount;
    memory.pendingTransfers[channel].push_back(std::move(transfer));
}

// A false return leaves tag untouched. As an example, the word 0x0020000030000010 gives qwc 16,
// tagField 0x3000, id 3 (REF), irq 0 and address 0x200000.
bool DmaPath::readDmaTag(uint32_t tagAddress, DmaTag& tag) const {
    uint32_t physical;
    try {
        physical = memory.translateAddress(tagAddress);
    } catch (const std::runtime_error&) {
        return false;
    }
    const SourceMemory source = sourceMemory(memory, tagAddress);
    if (source.base == nullptr || uint64_t{physical} + 16 > source.size) return false;
    std::memcpy(&tag.word, source.base + physical, 8);
    std::memcpy(&tag.upper, source.base + physical + 8, 8);
    tag.qwc = static_cast<uint32_t>(tag.word & 0xFFFF);
    tag.tagField = static_cast<uint32_t>((tag.word >> 16) & 0xFFFF);
    tag.id = static_cast<uint32_t>((tag.word >> 28) & 7);
    tag.irq = static_cast<uint32_t>((tag.word >> 31) & 1);
    tag.address = static_cast<uint32_t>((tag.word >> 32) & 0x7FFFFFFF);
    return true;
}

// Adds 8 bytes, or none when the tag cannot be read.
void DmaPath::appendTagPayload(std::vector<uint8_t>& buffer, uint32_t tagAddress) {
    DmaTag tag;
    if (!readDmaTag(tagAddress, tag)) return;
    const size_t at = buffer.size();
    buffer.resize(at + 8);
    std::memcpy(buffer.data() + at, &tag.upper, 8);
}

// An address that does not translate throws before the buffer is changed.
void DmaPath::appendQwords(std::vector<uint8_t>& buffer, uint32_t address, uint32_t qwordCount) {
    if (qwordCount == 0) return;
    const uint32_t physical = memory.translateAddress(address);
    const SourceMemory source = sourceMemory(memory, address);
    if (source.base == nullptr || source.size == 0) return;
    // The remainder keeps offset below size, so each turn of the loop copies at least one byte and
    // the loop ends.
    uint64_t offset = physical % source.size;
    uint64_t remaining = uint64_t{qwordCount} * 16;
    buffer.reserve(buffer.size() + remaining);
    while (remaining > 0) {
        // With 48 bytes left before the end and 5 quadwords wanted, the first turn copies 48 bytes
        // and the second the other 32 from the start of the memory.
        const uint64_t chunk = std::min(remaining, source.size - offset);
        buffer.insert(buffer.end(), source.base + offset, source.base + offset + chunk);
        remaining -= chunk;
        offset = 0;
    }
}

// A record comes in two forms: gathered bytes in data, or just an address and count. Gathered
// bytes win, and then the address is not looked at, even if they are too short to be sent.
void DmaPath::sendPendingGifRecord(const DmaPendingTransfer& record) {
    if (!record.data.empty()) {
        if (record.data.size() >= GifPacketQueue::kMinimumPacketBytes) {
            memory.gifCopyCount.fetch_add(1, std::memory_order_relaxed);
            VifPath(memory).submitGifPacket(3, record.data.data(), static_cast<uint32_t>(record.data.size()), false,
                                            false);
        }
        return;
    }
    if (record.qwordCount == 0) return;
    dma_pieces::forEachRecordPiece(memory, record, [this](const uint8_t* piece, uint32_t, uint32_t length, bool) {
        memory.gifCopyCount.fetch_add(1, std::memory_order_relaxed);
        VifPath(memory).submitGifPacket(3, piece, length, false, false);
    });
}

// Handles the same two record forms as sendPendingGifRecord, in list order. vif1 picks the unit.
void DmaPath::runPendingVifRecords(std::vector<DmaPendingTransfer>& records, bool vif1) {
    for (const DmaPendingTransfer& record : records) {
        if (!record.data.empty()) {
            if (vif1) {
                VifPath(memory).processVif1(record.data.data(), record.data.size());
            } else {
                VifPath(memory).processVif0(record.data.data(), record.data.size());
            }
            continue;
        }
        if (record.qwordCount == 0) continue;
        dma_pieces::forEachRecordPiece(
            memory, record, [this, vif1](const uint8_t* piece, uint32_t offset, uint32_t length, bool scratchpad) {
                // Scratchpad pieces go by host pointer because the transfer calls below take only
                // an offset, which could not tell the two memories apart.
                if (scratchpad) {
                    if (vif1) {
                        VifPath(memory).processVif1(piece, length);
                    } else {
                        VifPath(memory).processVif0(piece, length);
                    }
                } else if (vif1) {
                    VifPath(memory).vif1Transfer(offset, length);
                } else {
                    VifPath(memory).vif0Transfer(offset, length);
                }
            });
    }
}

// Runs GIF, then VIF0, then VIF1, flushes the packet queue if it may, and ends the channels last,
// so that no channel reports done before its work has been run or handed to the worker.
void DmaPath::runPendingTransfers() {
    // The lists are moved out first, so a transfer queued while these run lands in the member
    // lists and does not disturb the loops here. The clear then gives the moved-from vectors a
    // definite empty state.
    std::vector<DmaPendingTransfer> gif = std::move(memory.pendingTransfers[kGifChannel]);
    std::vector<DmaPendingTransfer> vif0 = std::move(memory.pendingTransfers[kVif0Channel]);
    std::vector<DmaPendingTransfer> vif1 = std::move(memory.pendingTransfers[kVif1Channel]);
    for (auto& list : memory.pendingTransfers) list.clear();
    // Noted before the lists are passed on, so the later steps need not rely on what the hand-over
    // leaves in them.
    const bool hadGif = !gif.empty();
    const bool hadVif0 = !vif0.empty();
    const bool hadVif1 = !vif1.empty();

    // VIF0 work runs here and may touch what the worker is using.
    if (hadVif0) memory.waitVu1Idle();

    // The GIF FIFO count: the running sum clamped to 16 after each record.
    if (hadGif) {
        uint64_t sum = 0;
        uint64_t lastUnclamped = 0;
        for (const DmaPendingTransfer& t : gif) {
            // Records of 10 and 12 quadwords give 10, then 22 clamped to 16, so the count field
            // becomes 16. lastUnclamped is zero only when every record holds less than one
            // quadword, and the register is then left alone.
            lastUnclamped = sum + (t.data.empty() ? t.qwordCount : t.data.size() / 16);
            sum = std::min<uint64_t>(lastUnclamped, kGifFifoQwords);
        }
        if (lastUnclamped != 0) {
            uint32_t& gifStat = memory.ioRegisters[io_reg::kGifStat];
            gifStat = (gifStat & ~io_reg::kGifStatFqcMask) | (static_cast<uint32_t>(sum) << 24);
        }
    }

    bool gifHanded = false;
    if (hadGif) {
        gifHanded = VifPath(memory).handToVifWorker(gif, DmaPendingTransfer::kGifItem);
        // If the worker did not take the records they are sent from this thread, which must not
        // overlap with what the worker is still doing.
        if (!gifHanded) memory.waitVu1Idle();
    }
    if (!gifHanded) {
        for (const DmaPendingTransfer& record : gif) sendPendingGifRecord(record);
    }

    // VIF0 records are never offered to the worker; the wait near the top covers them.
    runPendingVifRecords(vif0, false);

    bool vif1Handed = false;
    if (hadVif1) {
        vif1Handed = VifPath(memory).handToVifWorker(vif1, 0);
        if (!vif1Handed) runPendingVifRecords(vif1, true);
    }

    const bool workerIdle = memory.vu1Busy.load(std::memory_order_acquire) == 0;
    // No flush while this call's work is with the worker. If only VIF1 ran here and the worker is
    // still busy, the flush is skipped too; with nothing pending and an idle worker it still
    // happens.
    if (!gifHanded && !vif1Handed && memory.gifPacketQueue != nullptr && (hadVif0 || hadGif || workerIdle)) {
        memory.waitVu1Idle();
        memory.gifPacketQueue->flush();
    }

    // Done flag, interrupt, cleared STR and zero QWC belong together. For work handed to the
    // worker this means accepted, not necessarily finished.
    const auto endChannel = [this](uint32_t channel, uint32_t base) {
        memory.setDmaChannelDone(channel);
        memory.addPendingInterrupt(channel);
        memory.ioRegisters[base] &= ~io_reg::kChcrStr;
        memory.ioRegisters[base + io_reg::kDmaQwc] = 0;
    };
    if (hadGif) endChannel(kGifChannel, io_reg::kDmaGif);
    if (hadVif0) endChannel(kVif0Channel, io_reg::kDmaVif0);
    if (hadVif1) endChannel(kVif1Channel, io_reg::kDmaVif1);
}
