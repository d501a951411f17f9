#pragma once
#include <cstdint>
#include <functional>
#include <vector>

// Gathers GIF packets and hands them to the sink in order at each flush.
class GifPacketQueue {
public:
    using Sink = std::function<void(const uint8_t* bytes, uint32_t size)>;
    Sink sink;
};
