/*
 * Gives the CD stream its time from the EE scheduler: the vertical blank count, and a wait until a
 * given count. Stream code reaches it through the CdStreamClock interface.
 */
#include "cdvd/cd_stream_clock.h"

#include <stdexcept>
#include <utility>

#include "kernel/ee_scheduler.h"
#include "runtime/ps2_runtime.h"

namespace ps2_stubs {

namespace {

class SchedulerStreamClock final : public CdStreamClock {
public:
    uint64_t vsyncCount(PS2Runtime* runtime) override {
        // Without a scheduler the count stays 0, so no stream time passes.
        return runtime != nullptr && runtime->hasScheduler() ? runtime->scheduler().vsyncCount() : 0;
    }

    [[noreturn]] void waitVSync(PS2Runtime* runtime, uint64_t target, int32_t result,
                                WaitContinuation continuation) override {
        // The function may not return, and without a scheduler nothing could resume the read, so
        // it throws.
        if (runtime == nullptr || !runtime->hasScheduler()) {
            throw std::logic_error("CD stream read waits without an EE scheduler");
        }
        runtime->scheduler().waitVSync(target, result, std::move(continuation));
    }
};

}  // namespace

CdStreamClock& schedulerStreamClock() {
    // Never destroyed, like the state that points at it.
    static SchedulerStreamClock* const clock = new SchedulerStreamClock();
    return *clock;
}

}  // namespace ps2_stubs
