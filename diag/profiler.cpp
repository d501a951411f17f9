#include "diag/profiler.h"

// Inert until the diagnostics land: the profiler never runs.

namespace Profiler {

void start() {}

void writeToSwitchPath() {}

}  // namespace Profiler
