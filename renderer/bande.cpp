#include "renderer/bande.h"

#include "renderer/class_timing.h"
#include "renderer/primitive_dump.h"

// F3 only asks for a dump: the banded renderer's frame end opens the file,
// so with the synchronous renderer the request is printed but never served.

void GSBande::requestFrameDump() { GSPrimitiveDump::request(); }

void GSBande::readDebugSwitches() { GSClassTiming::readDebugSwitches(); }
