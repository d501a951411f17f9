// The runtime of a test of the machine and above: the whole machine.

#include "tests/support/runtime/guest_harness.h"

namespace vektest {

std::unique_ptr<PS2Runtime> makeGuestRuntime() { return std::make_unique<PS2Runtime>(); }

}  // namespace vektest
