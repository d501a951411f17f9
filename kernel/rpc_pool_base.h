#pragma once
// The guest address of the runtime pool below the game: the SIF side's RPC
// client and server blocks at base to base + 0x2FFF (sif/rpc_pool.h), the
// kernel's thread-local blocks at base + 0x3000 to + 0x6FFF and the boot-mode
// records at base + 0x7000 to + 0x7FFF.

#include <cstdint>

namespace ps2_syscalls {

constexpr uint32_t kDefaultRpcPoolBase = 0xF8000;

// Called once by the entry point before the game runs.
void setRpcPoolBase(uint32_t guestAddress);
uint32_t rpcPoolBase();

}  // namespace ps2_syscalls
