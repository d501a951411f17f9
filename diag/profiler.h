#pragma once
// The sampling profiler (VEK_PROFILO, VEK_TEMPI) and the timing statistics.

#include <atomic>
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
// With VEK_TEMPI: three lines of rates once a second, from the counters of
// the other subsystems, once the runtime is published.
[[noreturn]] void timingStatsThread(const std::atomic<PS2Runtime*>* runtime);

}  // namespace Profiler
