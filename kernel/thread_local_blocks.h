#pragma once
// Per-thread TLS blocks: 256 bytes for each guest thread that asks, from 64
// slots of the runtime pool (base + 0x3000) and, when every slot belongs to
// a live thread, from the guest heap. A block belongs to its thread until
// the thread record is erased; it is zeroed when handed out.

#include <cstdint>

#include "runtime/guest_function.h"

class EeScheduler;
struct EeThread;

namespace ps2_syscalls {

inline constexpr uint32_t kThreadLocalBlockSize = 256;
inline constexpr uint32_t kThreadLocalSlotCount = 64;
inline constexpr uint32_t kThreadLocalPoolOffset = 0x3000;  // from the runtime pool base

// The current thread's TLS block address (given on its first call), or 0.
void GetThreadTLS(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);

// The thread's block, handing it one when it has none: a free pool slot
// (also one whose owner no longer holds it, e.g. after a scheduler restart),
// else 256 bytes of the guest heap. 0, with nothing remembered, when guest
// memory is missing or neither has room.
uint32_t threadLocalBlockFor(EeScheduler& scheduler, EeThread& thread, uint8_t* rdram, PS2Runtime* runtime);

// Gives the thread's block back (slot freed, or heap block freed) and clears
// it on the thread. Called where a thread record is erased: DeleteThread
// and ExitDeleteThread.
void releaseThreadLocalBlock(PS2Runtime* runtime, EeThread& thread);

}  // namespace ps2_syscalls
