#pragma once
// One DMA transfer left pending by a channel start, waiting for its VIF or
// GIF unit; the same record is an item of the VIF1 worker's queue.

#include <cstdint>
#include <vector>

struct DmaPendingTransfer {
    static constexpr uint16_t kGifItem = 0x0001;       // worker item: a GIF (PATH3) transfer
    static constexpr uint16_t kFrameEndItem = 0x0100;  // worker item: a frame end, no data

    uint8_t scratchpad = 0;     // 1 when address lies in the scratchpad window
    uint32_t address = 0;       // guest address of the data (MADR of a normal transfer)
    uint32_t qwordCount = 0;    // quadwords at address
    std::vector<uint8_t> data;  // the bytes themselves once gathered or copied; empty while they lie in guest memory
    uint16_t flags = 0;         // 0 for a VIF transfer; a worker item's kind
};

// One DMA tag as read from guest memory.
struct DmaTag {
    uint64_t word = 0;   // the first 64 bits
    uint64_t upper = 0;  // the upper 64 bits (two words for the VIF)
    uint32_t qwc = 0;    // bits 0-15
    uint32_t id = 0;     // bits 28-30: REFE, CNT, NEXT, REF, REFS, CALL, RET, END
    uint32_t irq = 0;    // bit 31
    uint32_t address = 0;   // bits 32-62
    uint32_t tagField = 0;  // bits 16-31, for CHCR's TAG field
};

// Statistics of VIF1 chains that stop on a REFE tag.
struct CutChainStats {
    uint64_t chains = 0;
    uint64_t cutChains = 0;
    uint64_t chainsSinceLine = 0;
    uint64_t cutSinceLine = 0;
    int64_t lastLineNanos = 0;
    bool linePrinted = false;
};
