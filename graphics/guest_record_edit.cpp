#include "graphics/guest_record_edit.h"

#include <cstring>

#include "runtime/guest_range.h"

namespace ps2_stubs {

bool readGuestWord(uint8_t* rdram, uint32_t address, uint32_t& value) {
    const uint8_t* host = guest_range::guestRangeToHost(rdram, address, 4);
    if (host == nullptr) return false;
    std::memcpy(&value, host, 4);
    return true;
}

bool writeGuestBytes(uint8_t* rdram, uint32_t address, const void* bytes, size_t count) {
    uint8_t* host = guest_range::guestRangeToHost(rdram, address, count);
    if (host == nullptr) return false;
    if (count != 0) std::memcpy(host, bytes, count);
    return true;
}

bool GuestRecordEdit::readBytes(uint32_t address, uint8_t* out, size_t count) const {
    const uint8_t* host = guest_range::guestRangeToHost(rdram_, address, count);
    if (host == nullptr) return false;
    std::memcpy(out, host, count);
    if (chunks_.empty()) return true;
    // The kept writes win over memory.
    for (size_t i = 0; i < count; ++i) {
        const auto at = reinterpret_cast<uintptr_t>(host + i);
        const auto chunk = chunks_.find(at / kChunkBytes);
        if (chunk == chunks_.end()) continue;
        const uintptr_t offset = at % kChunkBytes;
        if (chunk->second.written >> offset & 1) out[i] = chunk->second.bytes[offset];
    }
    return true;
}

void GuestRecordEdit::keep(uint8_t* host, const uint8_t* bytes, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        const auto at = reinterpret_cast<uintptr_t>(host + i);
        Chunk& chunk = chunks_[at / kChunkBytes];
        const uintptr_t offset = at % kChunkBytes;
        chunk.bytes[offset] = bytes == nullptr ? 0 : bytes[i];
        chunk.written |= uint64_t{1} << offset;
    }
}

bool GuestRecordEdit::read32(uint32_t address, uint32_t& value) const {
    uint8_t bytes[4];
    if (!readBytes(address, bytes, 4)) return false;
    std::memcpy(&value, bytes, 4);
    return true;
}

bool GuestRecordEdit::read64(uint32_t address, uint64_t& value) const {
    uint8_t bytes[8];
    if (!readBytes(address, bytes, 8)) return false;
    std::memcpy(&value, bytes, 8);
    return true;
}

void GuestRecordEdit::write(uint32_t address, const void* bytes, size_t count) {
    if (failed_ || count == 0) return;
    uint8_t* host = guest_range::guestRangeToHost(rdram_, address, count);
    if (host == nullptr) {
        failed_ = true;
        return;
    }
    keep(host, static_cast<const uint8_t*>(bytes), count);
}

void GuestRecordEdit::zero(uint32_t address, size_t count) {
    if (failed_ || count == 0) return;
    uint8_t* host = guest_range::guestRangeToHost(rdram_, address, count);
    if (host == nullptr) {
        failed_ = true;
        return;
    }
    keep(host, nullptr, count);
}

bool GuestRecordEdit::commit() {
    if (failed_) return false;
    for (const auto& [index, chunk] : chunks_) {
        auto* base = reinterpret_cast<uint8_t*>(index * kChunkBytes);
        for (uintptr_t offset = 0; offset < kChunkBytes; ++offset)
            if (chunk.written >> offset & 1) base[offset] = chunk.bytes[offset];
    }
    chunks_.clear();
    return true;
}

}  // namespace ps2_stubs
