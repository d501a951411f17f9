/*
 * Gives checked access to guest memory, either at once through the free functions or staged
 * through GuestRecordEdit. An edit resolves each write to a host pointer and copies the bytes
 * aside, so the caller's buffer may go away before commit. Reads lay those copies over the memory,
 * and commit copies them out in the order they were made.
 */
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
    // Later writes win: replay the kept ones that overlap, oldest first.
    for (const Write& write : writes_) {
        // Overlap is judged on host addresses. After 8 bytes written at X and then 4 at X + 4, an
        // 8-byte read at X takes its upper half from the second write.
        const uint8_t* begin = write.host;
        const uint8_t* end = write.host + write.bytes.size();
        for (size_t i = 0; i < count; ++i) {
            const uint8_t* byte = host + i;
            if (byte >= begin && byte < end) out[i] = write.bytes[static_cast<size_t>(byte - begin)];
        }
    }
    return true;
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
    // After one refusal later writes are dropped as well, since commit can no longer succeed. An
    // empty write is no refusal, even at an address without host memory.
    if (failed_ || count == 0) return;
    uint8_t* host = guest_range::guestRangeToHost(rdram_, address, count);
    if (host == nullptr) {
        failed_ = true;
        return;
    }
    const auto* first = static_cast<const uint8_t*>(bytes);
    writes_.push_back(Write{host, std::vector<uint8_t>(first, first + count)});
}

void GuestRecordEdit::zero(uint32_t address, size_t count) {
    if (failed_ || count == 0) return;
    uint8_t* host = guest_range::guestRangeToHost(rdram_, address, count);
    if (host == nullptr) {
        failed_ = true;
        return;
    }
    writes_.push_back(Write{host, std::vector<uint8_t>(count, 0)});
}

bool GuestRecordEdit::commit() {
    // The failure is not cleared, so a failed edit stays failed and its kept writes never reach
    // memory.
    if (failed_) return false;
    for (const Write& write : writes_) std::memcpy(write.host, write.bytes.data(), write.bytes.size());
    // Emptied so that a second commit does not apply the same writes over newer memory.
    writes_.clear();
    return true;
}

}  // namespace ps2_stubs
