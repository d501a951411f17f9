#include "kernel/scheduler_wiring.h"

#include <memory>

#include "kernel/ee_scheduler.h"
#include "movies/film_state.h"

void installScheduler(PS2Runtime& runtime) {
    runtime.schedulerStop = [](PS2Runtime& stopped) {
        if (stopped.hasScheduler()) stopped.scheduler().requestStop();
    };
    runtime.schedulerPtr = std::make_shared<EeScheduler>(runtime);
    // The film state wakes the threads waiting in sceMpegGetPicture (wait id 1, keyed by the handle).
    ps2_stubs::installMpegWaiterWake([](PS2Runtime& woken, uint32_t handle, int32_t result) {
        if (woken.hasScheduler()) woken.scheduler().wakeExternalWaiters(1, handle, result);
    });
}
