/*
 * Gives a runtime its EE scheduler and the hook that asks it to stop.
 */
#include "tests/support/kernel/kernel_parts.h"

#include <memory>

#include "kernel/ee_scheduler.h"

namespace vektest {

void installScheduler(PS2Runtime& runtime) {
    runtime.schedulerStop = [](PS2Runtime& stopped) {
        // The hook is set before the scheduler is made, so it checks for one.
        if (stopped.hasScheduler()) stopped.scheduler().requestStop();
    };
    runtime.schedulerPtr = std::make_shared<EeScheduler>(runtime);
}

}  // namespace vektest
