#include "vu/vu1_engine_choice.h"

// Inert until the vector units land: the built-in VU1 is always chosen, so
// the VU1 engine table stays empty and vek-vu.dll is never loaded.

void selectVu1Engine(GuestMemory&) {}
