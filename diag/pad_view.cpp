#include "diag/pad_view.h"

// The pad library's counters are not carried yet: no read is counted and no
// image exists, so the progress counter never moves and the input text is
// empty.

namespace BlackBox {

uint64_t padReadsSoFar() { return 0; }

bool padPort0Image(uint16_t&, uint8_t[4]) { return false; }

}  // namespace BlackBox
