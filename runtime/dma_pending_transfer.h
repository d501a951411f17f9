#pragma once
// One DMA transfer left pending by a channel start, waiting for its VIF or GIF unit.

#include <cstdint>
#include <vector>

struct DmaPendingTransfer {
    std::vector<uint8_t> bytes;   // the gathered source chain; empty for a plain transfer
    bool fromScratchpad = false;  // plain transfer whose source is the scratchpad
    uint32_t address = 0;         // plain transfer: guest source address
    uint32_t qwc = 0;             // plain transfer: quadword count
};
