#pragma once
// What the tests of the waits for the next vsync (the kernel's, and the
// graphics library's sceGsSyncV over it) note once a wait ends: the vsync
// count, v0, and the flag and counter words that SetVSyncFlag arms.

#include <cstdint>
#include <cstring>
#include <string>

#include "tests/support/kernel/scheduler_fixture.h"

namespace vektest {

inline constexpr uint32_t kVSyncFlagWord = 0x1000;     // 32-bit
inline constexpr uint32_t kVSyncCounterWord = 0x2008;  // 64-bit

// The flag and counter words, as "flag count".
inline std::string vsyncWords(PS2Runtime& runtime) {
    uint32_t flag = 0;
    uint64_t count = 0;
    std::memcpy(&flag, runtime.memory.getRDRAM() + kVSyncFlagWord, 4);
    std::memcpy(&count, runtime.memory.getRDRAM() + kVSyncCounterWord, 8);
    return std::to_string(flag) + " " + std::to_string(count);
}

// The guest code a wait returns to: notes "count N v0 V words F C", then
// stops the scheduler.
inline void noteAfterVSyncWait(uint8_t*, R5900Context* ctx, PS2Runtime* runtime) {
    SchedulerTest& w = SchedulerTest::world();
    w.note("count " + std::to_string(runtime->scheduler().vsyncCount()) + " v0 " +
           std::to_string(ctx->gpr[kRegV0].s64[0]) + " words " + vsyncWords(*runtime));
    runtime->scheduler().requestStop();
    ctx->pc = 0;
}

}  // namespace vektest
