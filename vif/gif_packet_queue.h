#pragma once
// GifPacketQueue: gathers the GIF packets of the three paths and hands them
// to the sink at each flush, the paths put in sequence.

#include <cstdint>
#include <functional>
#include <vector>

struct GifQueuedPacket {
    uint8_t path = 0;      // 1, 2 or 3
    uint8_t directHl = 0;  // 1 for a PATH2 packet sent by DIRECTHL
    uint8_t image = 0;     // 1 for a PATH3 packet whose first GIF tag has FLG IMAGE (bit 59)
    std::vector<uint8_t> bytes;
};

class GifPacketQueue {
public:
    using Sink = std::function<void(const uint8_t* bytes, uint32_t size)>;

    static constexpr uint32_t kMinimumPacketBytes = 16;

    // Copies the packet; does nothing without a sink, without bytes or
    // below 16 bytes.
    void push(uint8_t path, const uint8_t* bytes, uint32_t size, bool directHl);
    // Hands every record to the sink and empties the queue. Within one flush:
    // PATH1, then plain PATH2, then PATH3 in push order, with DIRECTHL packets
    // after the last PATH3 image packet and before the PATH3 packets that
    // follow it. Does nothing without a sink.
    void flush();

    Sink sink;
    std::vector<GifQueuedPacket> packets;
};
