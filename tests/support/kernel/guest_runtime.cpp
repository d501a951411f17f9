// The runtime of a test of the kernel: the ground's and the scheduler.

#include "kernel/scheduler_wiring.h"
#include "tests/support/runtime/guest_harness.h"

namespace vektest {

std::unique_ptr<PS2Runtime> makeGuestRuntime() {
    auto runtime = std::make_unique<PS2Runtime>(PS2RuntimeParts{});
    installScheduler(*runtime);
    return runtime;
}

}  // namespace vektest
