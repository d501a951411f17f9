#pragma once
// The guest call tracer.

namespace CallTrace {

void printReport();

}  // namespace CallTrace
