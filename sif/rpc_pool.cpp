/*
 * Hands out blocks of guest memory without a lock: an atomic counter gives each caller its own
 * number, the number picks the slot, and the block is cleared before its address is returned.
 */
#include "sif/rpc_pool.h"

#include <cstdio>

#include "runtime/guest_range.h"

namespace {

// Zeroes size bytes from address, byte by byte through the guest address
// rule, up to the first byte that has no host memory.
void zeroBlock(uint8_t* rdram, uint32_t address, uint32_t size) {
    for (uint32_t i = 0; i < size; ++i) {
        uint8_t* byte = guest_range::locateGuestAddress(rdram, address + i).host;
        if (byte == nullptr) return;
        *byte = 0;
    }
}

}  // namespace

RpcServerPool& RpcServerPool::instance() {
    // Allocated once and not deleted, so the pool stays usable while other static objects are
    // destroyed at exit.
    static RpcServerPool* pool = new RpcServerPool;
    return *pool;
}

uint32_t RpcServerPool::takeClientBlock(uint8_t* rdram) {
    const uint32_t n = packetIndex_.fetch_add(1, std::memory_order_relaxed);
    const uint32_t address = clientBlockAddress(n);
    zeroBlock(rdram, address, kClientBlockSize);
    return address;
}

uint32_t RpcServerPool::takeServerBlock(uint8_t* rdram, const HeldTest& held) {
    // A skipped slot uses up a counter value too, so 64 tries pass over 64 different slots unless
    // another thread draws in between.
    for (uint32_t tried = 0; tried < kBlockCount; ++tried) {
        const uint32_t n = serverIndex_.fetch_add(1, std::memory_order_relaxed);
        const uint32_t address = serverBlockAddress(n);
        // An empty held test treats each slot as free.
        if (held && held(address)) continue;
        // n = 64 is the first number to land on slot 0 again.
        if (n >= kBlockCount && !reuseReported_.exchange(true, std::memory_order_relaxed)) {
            std::fprintf(stderr, "[vek] RPC server pool full (%u slots): reusing slot %u\n", kBlockCount,
                         n % kBlockCount);
        }
        zeroBlock(rdram, address, kServerBlockSize);
        return address;
    }
    if (!fullReported_.exchange(true, std::memory_order_relaxed)) {
        std::fprintf(stderr, "[vek] RPC server pool full (%u slots): every slot is still bound\n", kBlockCount);
    }
    return 0;
}

void RpcServerPool::resetCounters() {
    packetIndex_.store(0, std::memory_order_relaxed);
    serverIndex_.store(0, std::memory_order_relaxed);
    reuseReported_.store(false, std::memory_order_relaxed);
    fullReported_.store(false, std::memory_order_relaxed);
}
