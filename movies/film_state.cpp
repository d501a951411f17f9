#include "movies/film_state.h"

// Inert until the MPEG subsystem lands: no film plays and no MPEG handle is
// open, so there is nothing to reset, pace, feed or wake.

namespace ps2_stubs {

void resetMpegState() {}

int64_t filmPacedVblankPeriod(uint32_t) { return 0; }

void onCdStreamStart(PS2Runtime*) {}

void onCdStreamRead(uint32_t, bool) {}

void onCdStreamData(PS2Runtime*) {}

}  // namespace ps2_stubs
