#include "kernel/scheduler_wiring.h"

#include <memory>

#include "kernel/ee_scheduler.h"

void installScheduler(PS2Runtime& runtime) {
    runtime.schedulerStop = [](PS2Runtime& stopped) {
        if (stopped.hasScheduler()) stopped.scheduler().requestStop();
    };
    runtime.schedulerPtr = std::make_shared<EeScheduler>(runtime);
}
