#include "vif/gif_packet_queue.h"

#include <cstring>

namespace {
// Bit 59 of a GIF tag's first 64-bit word: FLG is IMAGE (2) or disabled (3).
bool hasImageFlag(const uint8_t* bytes) {
    uint64_t tag;
    std::memcpy(&tag, bytes, sizeof(tag));
    return ((tag >> 59) & 1) != 0;
}
}  // namespace

void GifPacketQueue::push(uint8_t path, const uint8_t* bytes, uint32_t size, bool directHl) {
    if (!sink || !bytes || size < kMinimumPacketBytes) return;
    GifQueuedPacket packet;
    packet.path = path;
    packet.directHl = (path == 2 && directHl) ? 1 : 0;
    packet.image = (path == 3 && hasImageFlag(bytes)) ? 1 : 0;
    packet.bytes.assign(bytes, bytes + size);
    packets.push_back(std::move(packet));
}

void GifPacketQueue::flush() {
    if (!sink) return;
    // The order is built in passes rather than by a comparison sort: "image
    // PATH3 before DIRECTHL before other PATH3" together with "PATH3 keeps
    // its push order" is not a strict weak ordering once a plain PATH3
    // packet precedes an image one. DIRECTHL packets therefore go right
    // after the last image packet, which meets both rules whenever they can
    // both hold. The records are taken out first, so a sink that pushes
    // again starts a fresh queue.
    std::vector<GifQueuedPacket> pending = std::move(packets);
    packets.clear();
    const size_t none = pending.size();
    size_t lastImage = none;
    for (size_t i = 0; i < pending.size(); ++i) {
        if (pending[i].path == 3 && pending[i].image) lastImage = i;
    }
    const auto deliver = [this](const GifQueuedPacket& p) {
        if (!p.bytes.empty()) sink(p.bytes.data(), static_cast<uint32_t>(p.bytes.size()));
    };
    const auto deliverDirectHl = [&] {
        for (const auto& p : pending)
            if (p.path == 2 && p.directHl) deliver(p);
    };

    for (const auto& p : pending)
        if (p.path < 2) deliver(p);
    for (const auto& p : pending)
        if (p.path == 2 && !p.directHl) deliver(p);
    if (lastImage == none) deliverDirectHl();
    for (size_t i = 0; i < pending.size(); ++i) {
        if (pending[i].path != 3) continue;
        deliver(pending[i]);
        if (i == lastImage) deliverDirectHl();
    }
    for (const auto& p : pending)
        if (p.path > 3) deliver(p);
}
