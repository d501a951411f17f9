/*
 * Turns a limit in seconds into a list of sleeps and walks it on a detached thread, dumping after
 * each sleep. The sleeps add up to the limit; then come the reports and the end of the process.
 */
#include "app/time_limit.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <thread>

#include "app/process_end.h"
#include "app/state_dump.h"
#include "diag/call_trace.h"
#include "diag/profiler.h"
#include "machine/run_loop_screenshot.h"
#include "platform/env_switch.h"
#include "platform/host_clock.h"
#include "platform/host_thread.h"

namespace {

constexpr int32_t kDefaultLimitSeconds = 60;
constexpr int32_t kDumpPeriodSeconds = 10;
constexpr int64_t kNanosPerSecond = 1'000'000'000;

void timeLimitThread(int32_t limitSeconds) {
    platform::setCurrentThreadName("vek-time-limit");
    for (const TimeLimitStep& step : timeLimitSchedule(limitSeconds)) {
        // Widened before multiplying: 10 s is 10,000,000,000 ns, too much for 32 bits.
        platform::sleepNanoseconds(int64_t(step.sleepSeconds) * kNanosPerSecond);
        dumpState(step.label);
    }
    // The end comes at most two seconds after the limit, whatever the writes
    // before it do: the profile has one second, then the screenshots already
    // taken (the end runs no destructor) have what is left.
    const int64_t endBy = platform::monotonicNanoseconds() + kNanosPerSecond * 2;
    Profiler::writeToSwitchPath(kNanosPerSecond, true);
    CallTrace::printReport();
    // The time left turns negative when the steps above overran, so it is held at 0.
    Screenshots::finishPendingBeforeEnd(std::max<int64_t>(endBy - platform::monotonicNanoseconds(), 0));
    std::printf("\n[vek] tempo massimo di %d s raggiunto: chiudo\n", limitSeconds);
    endProcessNow(3);
}

}  // namespace

int32_t timeLimitSeconds(int argc, char** argv) {
    if (argc < 4) return kDefaultLimitSeconds;
    const int64_t value = platform::parseInteger(argv[3]).value_or(0);
    // Clamped because a plain cast of 3,000,000,000 would wrap to a negative number, which means
    // no limit.
    if (value > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (value < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return int32_t(value);
}

std::vector<TimeLimitStep> timeLimitSchedule(int32_t limitSeconds) {
    std::vector<TimeLimitStep> steps;
    if (limitSeconds < 1) return steps;
    for (int32_t t = kDumpPeriodSeconds; t < limitSeconds; t += kDumpPeriodSeconds) {
        steps.push_back({kDumpPeriodSeconds, t});
    }
    // A limit of 25 gives sleeps of 10, 10 and 5 labelled 10, 20 and 25. For 30 the remainder is
    // 0, so the last sleep is a full 10.
    const int32_t rest = limitSeconds % kDumpPeriodSeconds;
    steps.push_back({rest != 0 ? rest : kDumpPeriodSeconds, limitSeconds});
    return steps;
}

void startTimeLimitThread(int32_t limitSeconds) {
    if (limitSeconds < 1) return;
    platform::HostThread(timeLimitThread, limitSeconds).detach();
}
