// EE kernel alarms: a guest handler called once after a number of ticks of
// 18,875 guest cycles (64 µs of host time) each.

#include "kernel/ee_scheduler.h"
#include "kernel/kernel_error_codes.h"
#include "kernel/kernel_object_ids.h"
#include "platform/host_clock.h"
#include "runtime/ps2_runtime.h"

namespace {
constexpr uint32_t kAlarmTickMask = 0xFFFF;  // only the low 16 bits of the time count
}

int32_t EeScheduler::setAlarm(uint32_t ticks, uint32_t handler, uint32_t argument, uint32_t gp, uint32_t sp) {
    if (handler == 0 || !runtime_.hasGuestFunction(handler)) return kernel_error::kGeneral;
    const int32_t id = allocateKernelObjectId(objects_.alarms, objects_.nextAlarmId);
    if (id < 0) return id;
    objects_.alarms[id] = EeAlarm{id, ticks, handler, argument, gp, sp};

    const uint64_t tickCount = (ticks & kAlarmTickMask) != 0 ? (ticks & kAlarmTickMask) : 1;
    scheduleTimedEvent(clock_.cycles + tickCount * guest_time::kAlarmTickCycles,
                       hostClock_->nowNanoseconds() + static_cast<int64_t>(tickCount) * guest_time::kAlarmTickNanos,
                       EeEvent{EeEventKind::AlarmExpiry, static_cast<uint32_t>(id), 0});
    publishSnapshot();
    return id;
}

int32_t EeScheduler::cancelAlarm(int32_t id) {
    const auto it = objects_.alarms.find(id);
    if (it == objects_.alarms.end()) return kernel_error::kGeneral;  // unknown, or already fired
    objects_.alarms.erase(it);
    removeTimedEvents(EeEventKind::AlarmExpiry, static_cast<uint32_t>(id));
    publishSnapshot();
    return 0;
}
