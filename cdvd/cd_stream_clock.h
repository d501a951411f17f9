#pragma once
// Where the CD stream takes its time from and how a blocking stream read
// waits: the EE scheduler's vsync count and its vsync wait. Kept behind an
// interface so that the stream's timing can be driven by a counted source.

#include <cstdint>

#include "kernel/ee_thread.h"

class PS2Runtime;

namespace ps2_stubs {

class CdStreamClock {
public:
    virtual ~CdStreamClock() = default;
    // The current vertical-blank count.
    virtual uint64_t vsyncCount(PS2Runtime* runtime) = 0;
    // Blocks the calling guest thread until a vertical blank leaves the count
    // above target, then writes result to v0 (a negative one becomes the
    // field parity) and runs the continuation; unwinds the host stack.
    [[noreturn]] virtual void waitVSync(PS2Runtime* runtime, uint64_t target, int32_t result,
                                        WaitContinuation continuation) = 0;
};

// The runtime's EE scheduler (count 0 while there is none).
CdStreamClock& schedulerStreamClock();

}  // namespace ps2_stubs
