#include "gs/gs_bande.h"

#include "gs/gs_class_timing.h"
#include "gs/gs_primitive_dump.h"

// Until the banded renderer runs, the request is printed but never served:
// only its frame end opens a dump file.

void GSBande::requestFrameDump() { GSPrimitiveDump::request(); }

void GSBande::readDebugSwitches() { GSClassTiming::readDebugSwitches(); }
