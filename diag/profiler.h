#pragma once
// The sampling profiler (VEK_PROFILO, VEK_TEMPI) and the timing statistics.

#include <atomic>
#include <cstdint>
#include <string>

class PS2Runtime;

namespace Profiler {

// Starts the profiler's thread when VEK_PROFILO or VEK_TEMPI is set.
void start();
// Writes the profile to path on a thread of its own, and waits for the
// write at most boundNs: true when it was written whole by then. A failure,
// or a write that takes longer, is named under `what` ("[vek] VEK_PROFILO:
// <path> not written (<reason>)"); when the process ends right after
// (processEnds), a regular file still being written is removed, as it would
// be left cut. One write at a time: a write asked for while the last one
// still goes on is refused, and named.
bool writeProfile(const std::string& path, const char* what, int64_t boundNs, bool processEnds = false);
// When VEK_PROFILO names a file, writes the profile there as writeProfile does.
bool writeToSwitchPath(int64_t boundNs, bool processEnds = false);
// Forgets every sample, and the processor time they were taken in.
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
