// The runtime of a test of the ground: no subsystem and no hook.

#include "tests/support/runtime/guest_harness.h"

namespace vektest {

std::unique_ptr<PS2Runtime> makeGuestRuntime() { return std::make_unique<PS2Runtime>(PS2RuntimeParts{}); }

}  // namespace vektest
