#include "diag/profiler.h"

#include "platform/host_clock.h"

// The sampler is not carried yet: nothing is sampled and no profile is written.

namespace Profiler {

void start() {}
void writeToSwitchPath() {}
void writeProfile(const std::string&) {}
void clear() {}

void timingStatsThread(const std::atomic<PS2Runtime*>*) {
    for (;;) platform::sleepNanoseconds(1'000'000'000);
}

}  // namespace Profiler
