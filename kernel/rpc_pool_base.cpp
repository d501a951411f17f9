/*
 * Holds one atomic guest address, preset to kDefaultRpcPoolBase, which the setter publishes and
 * the getter reads.
 */
#include "kernel/rpc_pool_base.h"

#include <atomic>

namespace ps2_syscalls {
namespace {
std::atomic<uint32_t> poolBase{kDefaultRpcPoolBase};
}

void setRpcPoolBase(uint32_t guestAddress) { poolBase.store(guestAddress, std::memory_order_release); }

uint32_t rpcPoolBase() { return poolBase.load(std::memory_order_acquire); }

}  // namespace ps2_syscalls
