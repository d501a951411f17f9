#include "diag/call_trace.h"

// Inert until the diagnostics land: nothing is traced, so there is no report.

namespace CallTrace {

void printReport() {}

}  // namespace CallTrace
