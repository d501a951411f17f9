#pragma once
// The sampling profiler (VEK_PROFILO, VEK_TEMPI).

namespace Profiler {

// Starts the profiler's thread when VEK_PROFILO or VEK_TEMPI is set.
void start();
// When VEK_PROFILO names a file, writes the profile there.
void writeToSwitchPath();

}  // namespace Profiler
