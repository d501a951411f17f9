/*
 * Copies pad input out for the diagnostics: the running read count, and port 0's buttons and
 * sticks from one snapshot.
 */
#include "diag/pad_view.h"

#include <cstring>

#include "input/pad_state.h"

namespace BlackBox {

uint64_t padReadsSoFar() { return padReadCount.load(); }

bool padPort0Image(uint16_t& buttons, uint8_t sticks[4]) {
    ps2_stubs::PadDebugSnapshot snapshot;
    ps2_stubs::padDebugSnapshot(snapshot);
    const ps2_stubs::PadPortImage& port = snapshot.ports[0];
    // On false the outputs are left untouched.
    if (port.readOnce != 1) return false;
    buttons = port.lastButtons;
    std::memcpy(sticks, port.lastSticks.data(), 4);
    return true;
}

}  // namespace BlackBox
