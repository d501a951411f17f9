#pragma once
// What EeScheduler::createThread takes: the fields of the guest's thread
// parameter block that make a thread, in the kernel's own order.

#include <cstdint>

struct EeThreadParam {
    uint32_t attributes = 0;
    uint32_t entry = 0;
    uint32_t stack = 0;  // lowest stack address; 0 = a stack from the guest heap at start
    uint32_t stackSize = 0;
    uint32_t gp = 0;  // 0 = the starting caller's gp
    uint32_t priority = 0;  // 1..127
    uint32_t option = 0;
};

// Priorities a created thread may have; 0 belongs to thread 1 and invocation threads.
inline constexpr uint32_t kLowestThreadPriority = 127;
inline constexpr uint32_t kHighestCreatedThreadPriority = 1;
inline constexpr int32_t kFirstCreatedThreadId = 2;
inline constexpr int32_t kLastCreatedThreadId = 255;
