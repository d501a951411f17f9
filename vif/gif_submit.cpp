// The one entry of GIF packets of the three paths, the PATH3 hold while VIF1
// masks PATH3, and the PATH3 sends made outside a DMA channel.

#include "vif/path.h"
#include "vif/guest_pieces.h"
#include "vif/gif_packet_queue.h"
#include "runtime/guest_memory.h"

namespace {

thread_local std::vector<std::vector<uint8_t>>* tlsPacketCapture = nullptr;

}  // namespace

void VifPath::installPacketCapture(std::vector<std::vector<uint8_t>>* list) { tlsPacketCapture = list; }

void VifPath::submitGifPacket(uint8_t path, const uint8_t* bytes, uint32_t length, bool flushAfter,
                                  bool directHl) {
    memory.waitVu1Idle();
    if (bytes == nullptr || length < GifPacketQueue::kMinimumPacketBytes) return;
    if (path == 1 && tlsPacketCapture != nullptr) tlsPacketCapture->emplace_back(bytes, bytes + length);
    if (path == 3) {
        if (memory.path3Masked.load(std::memory_order_acquire) != 0) {
            memory.heldPath3Packets.emplace_back(bytes, bytes + length);
            return;
        }
        flushMaskedPath3(false);  // held packets go out ahead of this one
    }
    if (memory.gifPacketQueue != nullptr) {
        memory.gifPacketQueue->push(path, bytes, length, directHl);
        if (flushAfter) memory.gifPacketQueue->flush();
    } else if (memory.gifPacketSink) {
        // A consumer bound without a queue takes each packet as it comes.
        memory.gifPacketSink(bytes, length);
    }
}

void VifPath::flushMaskedPath3(bool flushQueue) {
    if (memory.path3Masked.load(std::memory_order_acquire) != 0 || memory.heldPath3Packets.empty()) return;
    std::vector<std::vector<uint8_t>> held = std::move(memory.heldPath3Packets);
    memory.heldPath3Packets.clear();
    for (const std::vector<uint8_t>& packet : held) {
        if (packet.size() < GifPacketQueue::kMinimumPacketBytes) continue;
        if (memory.gifPacketQueue != nullptr) {
            memory.gifPacketQueue->push(3, packet.data(), static_cast<uint32_t>(packet.size()), false);
        } else if (memory.gifPacketSink) {
            memory.gifPacketSink(packet.data(), static_cast<uint32_t>(packet.size()));
        }
    }
    if (flushQueue && memory.gifPacketQueue != nullptr) memory.gifPacketQueue->flush();
}

void VifPath::sendPath3FromGuest(uint32_t address, uint32_t qwordCount) {
    if (qwordCount == 0 || memory.rdram == nullptr) return;
    // An RDRAM offset, not translated; the scratchpad is not served.
    const uint32_t offset = address < memory.rdramSize() ? address : 0;
    dma_pieces::forEachPiece(memory, false, offset, dma_pieces::byteLength(qwordCount),
                             [this](const uint8_t* piece, uint32_t, uint32_t length, bool) {
                                 memory.gifCopyCount.fetch_add(1, std::memory_order_relaxed);
                                 submitGifPacket(3, piece, length, true, false);
                             });
}

void VifPath::sendPath3Packet(const uint8_t* bytes, uint32_t length) {
    if (!memory.gifConsumerBound()) return;
    submitGifPacket(3, bytes, length, true, false);
}
