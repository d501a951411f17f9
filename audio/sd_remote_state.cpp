#include "audio/sd_remote_state.h"

// Inert until the sound-library stubs land: there is no remote-call state.

namespace ps2_stubs {

void resetSdRemoteState() {}

}  // namespace ps2_stubs
