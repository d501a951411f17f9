#pragma once
// The sampling profiler (VEK_PROFILO, VEK_TEMPI) and the timing statistics.

#include <atomic>
#include <cstdint>
#include <string>

class PS2Runtime;

namespace Profiler {

// Starts the profiler's thread when VEK_PROFILO or VEK_TEMPI is set.
void start();
// When VEK_PROFILO names a file, writes the profile there.
void writeToSwitchPath();
// Writes the profile to the path.
void writeProfile(const std::string& path);
// Forgets every sample.
void clear();
// The counters' totals that the timing statistics difference.
struct TimingTotals {
    uint64_t vblanks = 0, cycles = 0, pads = 0, presented = 0, vuCycles = 0, vuRuns = 0, vuSlow = 0, mpgs = 0,
             primitives = 0, segments = 0, drains = 0, stallUs = 0, frameWaitUs = 0, barrierUs[4] = {}, idleUs[4] = {},
             pixels[4] = {}, gameStallUs = 0, pacingUs = 0, switches = 0, serialCount[10] = {}, serialUs[10] = {};
};
// The "[tempi]" line up to its "cpu:" (the threads' shares follow it): the
// growth from before to now over v seconds, sinceStart seconds after the
// statistics began.
std::string tempiLine(const TimingTotals& now, const TimingTotals& before, double v, double sinceStart);
// With VEK_TEMPI: three lines of rates once a second, from the counters of
// the other subsystems, once the runtime is published.
[[noreturn]] void timingStatsThread(const std::atomic<PS2Runtime*>* runtime);

}  // namespace Profiler
