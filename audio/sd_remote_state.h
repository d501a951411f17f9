#pragma once
// The sound library's remote-call state on the EE side.

namespace ps2_stubs {

// Clears the remote-call state; called at the start of a run.
void resetSdRemoteState();

}  // namespace ps2_stubs
