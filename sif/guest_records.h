#pragma once
// The SDK's SIF RPC records in guest memory (client, server and queue
// records, all fields 32-bit little-endian) and a view that reaches one only
// when its whole extent lies in guest memory: a record that runs past the end
// of RDRAM or the scratchpad, or has no host memory, is not backed, and
// nothing of it is read or written.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "runtime/guest_range.h"

namespace sif_record {

// Client record, 40 bytes.
inline constexpr size_t kClientSize = 40;
inline constexpr size_t kClientPacket = 0;
inline constexpr size_t kClientId = 4;
inline constexpr size_t kClientSemaphore = 8;
inline constexpr size_t kClientMode = 12;
inline constexpr size_t kClientCommand = 16;
inline constexpr size_t kClientServerBuffer = 20;
inline constexpr size_t kClientCallbackBuffer = 24;
inline constexpr size_t kClientEndFunction = 28;
inline constexpr size_t kClientEndParameter = 32;
inline constexpr size_t kClientServer = 36;

// Server record, 68 bytes.
inline constexpr size_t kServerSize = 68;
inline constexpr size_t kServerSid = 0;
inline constexpr size_t kServerFunction = 4;
inline constexpr size_t kServerBuffer = 8;
inline constexpr size_t kServerSendSize = 12;
inline constexpr size_t kServerCallback = 16;
inline constexpr size_t kServerCallbackBuffer = 20;
inline constexpr size_t kServerSecondSize = 24;
inline constexpr size_t kServerClient = 28;
inline constexpr size_t kServerPacket = 32;
inline constexpr size_t kServerFunctionNumber = 36;
inline constexpr size_t kServerReceive = 40;
inline constexpr size_t kServerReceiveSize = 44;
inline constexpr size_t kServerReplyMode = 48;
inline constexpr size_t kServerReplyId = 52;
inline constexpr size_t kServerLink = 56;
inline constexpr size_t kServerNext = 60;
inline constexpr size_t kServerQueue = 64;

// Queue record, 24 bytes.
inline constexpr size_t kQueueSize = 24;
inline constexpr size_t kQueueThread = 0;
inline constexpr size_t kQueueActive = 4;
inline constexpr size_t kQueueLink = 8;
inline constexpr size_t kQueueStart = 12;
inline constexpr size_t kQueueEnd = 16;
inline constexpr size_t kQueueNext = 20;

// Chains (queue server links, the active-queue list) are followed for at
// most this many records.
inline constexpr int kChainWalkLimit = 1024;

// One record of `size` bytes at a guest address, under the guest address rule.
class View {
public:
    View(uint8_t* rdram, uint32_t address, size_t size)
        : host_(rdram ? guest_range::guestRangeToHost(rdram, address, size) : nullptr), size_(size) {}

    bool backed() const { return host_ != nullptr; }
    explicit operator bool() const { return backed(); }

    // Only on a backed view, with offset + 4 within the record.
    uint32_t get(size_t offset) const {
        uint32_t value;
        std::memcpy(&value, host_ + offset, sizeof(value));
        return value;
    }
    void set(size_t offset, uint32_t value) { std::memcpy(host_ + offset, &value, sizeof(value)); }
    // Zeroes [from, to) of the record.
    void zero(size_t from, size_t to) { std::memset(host_ + from, 0, to - from); }
    size_t size() const { return size_; }

private:
    uint8_t* host_;
    size_t size_;
};

inline View client(uint8_t* rdram, uint32_t address) { return View(rdram, address, kClientSize); }
inline View server(uint8_t* rdram, uint32_t address) { return View(rdram, address, kServerSize); }
inline View queue(uint8_t* rdram, uint32_t address) { return View(rdram, address, kQueueSize); }

// A 32-bit guest word (a stack argument): 0 when it has no host memory.
inline uint32_t readWord(uint8_t* rdram, uint32_t address) {
    const uint8_t* host = rdram ? guest_range::guestRangeToHost(rdram, address, 4) : nullptr;
    if (host == nullptr) return 0;
    uint32_t value;
    std::memcpy(&value, host, sizeof(value));
    return value;
}

}  // namespace sif_record
