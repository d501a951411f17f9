/*
 * Starts the optional diagnostic threads, each behind its own environment switch. Only the first
 * start() launches them; later calls just publish the new runtime. The threads for timing and
 * remote control receive the address of the shared pointer rather than its value, and all are
 * detached, so nothing waits for their end.
 */
#include "diag/diagnostics_threads.h"

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>

#include "diag/profiler.h"
#include "diag/ram_trap.h"
#include "diag/remote_control.h"
#include "platform/env_switch.h"
#include "platform/host_clock.h"
#include "platform/host_thread.h"
#include "runtime/ps2_runtime.h"

namespace DiagnosticsThreads {

namespace {

std::atomic<PS2Runtime*> publishedRuntime{nullptr};

void ramTrapThread(RamTrap::Setting setting) {
    platform::setCurrentThreadName("vek-ram-trap");
    // Widened before multiplying: 5 seconds is 5,000,000,000 ns, too much for 32 bits.
    platform::sleepNanoseconds(int64_t(setting.delaySeconds) * 1'000'000'000);
    PS2Runtime* runtime = nullptr;
    // Both the runtime and its RAM must exist before the trap can be armed.
    while ((runtime = publishedRuntime.load()) == nullptr || runtime->memory.getRDRAM() == nullptr) {
        platform::sleepNanoseconds(100'000'000);
    }
    RamTrap::arm(runtime->memory.getRDRAM(), setting.offset);
}

}  // namespace

void start(PS2Runtime* runtime) {
    publishedRuntime.store(runtime);
    static std::atomic<bool> started{false};
    // The exchange lets just one of several simultaneous callers through.
    if (started.exchange(true)) return;
    if (platform::envExists("VEK_TEMPI")) platform::HostThread(Profiler::timingStatsThread, &publishedRuntime).detach();
    if (const char* trap = platform::envValue("VEK_TRAPPOLA")) {
        const char* refusal = nullptr;
        if (const std::optional<RamTrap::Setting> setting = RamTrap::parseSetting(trap, &refusal)) {
            platform::HostThread(ramTrapThread, *setting).detach();
        } else {
            platform::reportSwitchValue("VEK_TRAPPOLA", trap, refusal, "no trap");
        }
    }
    if (const char* path = platform::envValue("VEK_TELECOMANDO")) {
        RemoteControl::activate();
        // The path is copied into a string that the detached thread can keep after start()
        // returns.
        platform::HostThread(RemoteControl::thread, std::string(path), &publishedRuntime).detach();
    }
}

}  // namespace DiagnosticsThreads
