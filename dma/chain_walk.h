#pragma once
// The walk of a DMA source chain: follows the tags from TADR and gathers the
// whole chain's data into one buffer before anything is sent.

#include <cstdint>
#include <vector>

class GuestMemory;

struct DmaChainStart {
    uint32_t channelBase = 0;
    uint32_t control = 0;  // the CHCR value written: ASP, TTE and TIE
    uint32_t tagAddress = 0;  // TADR
    uint32_t asr0 = 0;
    uint32_t asr1 = 0;
};

struct DmaChainResult {
    std::vector<uint8_t> bytes;
    uint32_t nextTagAddress = 0;  // the new TADR
    uint32_t asr0 = 0;
    uint32_t asr1 = 0;
    uint32_t asp = 0;
    uint32_t tagField = 0;  // bits 16-31 of the last tag, for CHCR's TAG field
    uint32_t tagsWalked = 0;
    uint32_t lastId = 99;  // 99 when no tag was read
    uint32_t lastIrq = 0;
    uint64_t lastRefeUpper = 0;  // upper 64 bits of the last refe tag's quadword
    // The last tag walked (index 0) and the three before it: addresses and first 64-bit words.
    uint32_t tagAddresses[4] = {};
    uint64_t tagWords[4] = {};
    bool stoppedAtByteCap = false;
};

// A tag address that does not translate or lies outside its memory ends the
// walk before that tag; a data address that does not translate throws.
DmaChainResult walkSourceChain(GuestMemory& memory, const DmaChainStart& start);
