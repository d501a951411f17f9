#pragma once
// The pieces in which a quadword range of guest memory is read: each piece
// ends at the end of RDRAM or of the scratchpad, the rest continuing at
// offset 0 of the same memory.

#include <cstdint>
#include <stdexcept>

#include "runtime/guest_memory.h"

namespace dma_pieces {

// Byte length of a quadword count; 0x10000000 quadwords or more count as
// 0xFFFFFFFF bytes, so the length never overflows.
constexpr uint32_t byteLength(uint32_t qwordCount) {
    return qwordCount >= 0x10000000u ? 0xFFFFFFFFu : qwordCount * 16u;
}

// Calls piece(host pointer, offset in its memory, length, in scratchpad) for
// each contiguous piece, while at least 16 bytes remain. The offset is taken
// modulo the memory's size. False when the memory does not exist.
template <typename Piece>
bool forEachPiece(GuestMemory& memory, bool scratchpad, uint32_t offset, uint32_t byteCount, Piece&& piece) {
    uint8_t* base = scratchpad ? memory.scratchpad : memory.rdram;
    const uint64_t size = scratchpad ? GuestMemory::kScratchpadSize : memory.rdramSize();
    if (base == nullptr || size == 0) return false;
    uint64_t at = offset % size;
    uint64_t remaining = byteCount;
    while (remaining >= 16) {
        const uint64_t length = remaining < size - at ? remaining : size - at;
        piece(base + at, static_cast<uint32_t>(at), static_cast<uint32_t>(length), scratchpad);
        remaining -= length;
        at = 0;
    }
    return true;
}

// The same for a pending record's guest address, translated first; false
// (no piece) when the address does not translate.
template <typename Piece>
bool forEachRecordPiece(GuestMemory& memory, const DmaPendingTransfer& record, Piece&& piece) {
    uint32_t offset;
    try {
        offset = memory.translateAddress(record.address);
    } catch (const std::runtime_error&) {
        return false;
    }
    return forEachPiece(memory, record.scratchpad != 0, offset, byteLength(record.qwordCount), piece);
}

}  // namespace dma_pieces
