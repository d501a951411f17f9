#include "diag/diagnostics_threads.h"

// Inert until the diagnostics land: no diagnostic thread is started.

namespace DiagnosticsThreads {

void start(PS2Runtime*) {}

}  // namespace DiagnosticsThreads
