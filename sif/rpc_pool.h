#pragma once
// The RPC buffer pool at the start of the runtime pool (its base and layout:
// kernel/rpc_pool_base.h).

#include <atomic>
#include <cstdint>
#include <functional>

#include "kernel/rpc_pool_base.h"

// The RPC buffer pool: 64 client blocks of 64 bytes from the pool base, then
// 64 server blocks of 128 bytes from base + 0x1000, handed out in turn and
// zero-filled. The EE-side binding (proxy server records) and the IOP side
// (through its host interface) draw from the same two counters, which only
// grow; a slot is reused modulo 64, but never while its block is still held
// (a proxy server record some sid is bound to): then the next slot is tried,
// and with every slot held the pool answers 0.
class RpcServerPool {
public:
    static constexpr uint32_t kBlockCount = 64;
    static constexpr uint32_t kClientBlockSize = 64;
    static constexpr uint32_t kServerBlockSize = 128;
    static constexpr uint32_t kServerBlocksOffset = 0x1000;

    // Whether the server block at a guest address is still held.
    using HeldTest = std::function<bool(uint32_t blockAddress)>;

    // The process-wide pool.
    static RpcServerPool& instance();

    // The next client block, zero-filled through the guest address rule
    // (stopping, without failing, at the first byte with no host memory).
    uint32_t takeClientBlock(uint8_t* rdram);
    // The next server block that is not held, zero-filled as above; 0 when
    // every slot is held. The first reuse of a slot prints "[vek] RPC server
    // pool full (64 slots): reusing slot N" once; a pool with every slot held
    // prints "[vek] RPC server pool full (64 slots): every slot is still
    // bound" once.
    uint32_t takeServerBlock(uint8_t* rdram, const HeldTest& held);

    uint32_t clientBlocksTaken() const { return packetIndex_.load(std::memory_order_relaxed); }
    uint32_t serverBlocksTaken() const { return serverIndex_.load(std::memory_order_relaxed); }
    // Both counters back to 0 and the messages re-armed (the first SifInitRpc).
    void resetCounters();

    static uint32_t clientBlockAddress(uint32_t n) {
        return ps2_syscalls::rpcPoolBase() + (n % kBlockCount) * kClientBlockSize;
    }
    static uint32_t serverBlockAddress(uint32_t n) {
        return ps2_syscalls::rpcPoolBase() + kServerBlocksOffset + (n % kBlockCount) * kServerBlockSize;
    }

private:
    std::atomic<uint32_t> packetIndex_{0};
    std::atomic<uint32_t> serverIndex_{0};
    std::atomic<bool> reuseReported_{false};
    std::atomic<bool> fullReported_{false};
};
