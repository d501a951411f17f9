#include "gs/gs_bande.h"

// Inert until the banded renderer lands: there are no frames to dump.

void GSBande::requestFrameDump() {}
