#pragma once
// A child copy of the test program that runs a piece of a test (a crash, a
// trap, a profiler run) away from the test's own process, waited for with a
// bound so that a child that hangs fails its test instead of holding it.

#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>

#include "platform/host_clock.h"

namespace vektest {

// How a child ended; ended is false when it was still running at the bound
// (it is then killed).
struct ChildEnd {
    bool ended = false;
    int status = 0;
    // Ended by itself with status 0.
    bool exitedCleanly() const { return ended && WIFEXITED(status) && WEXITSTATUS(status) == 0; }
};

// Runs body in a child, which then exits with 0, and waits at most
// boundSeconds for it to end.
template <typename Body>
ChildEnd runChild(Body body, int64_t boundSeconds) {
    const pid_t child = fork();
    if (child < 0) return {};
    if (child == 0) {
        body();
        _exit(0);
    }
    ChildEnd end;
    const int64_t deadline = platform::monotonicNanoseconds() + boundSeconds * 1'000'000'000;
    while (platform::monotonicNanoseconds() < deadline) {
        const pid_t got = waitpid(child, &end.status, WNOHANG);
        if (got == child) {
            end.ended = true;
            return end;
        }
        platform::sleepNanoseconds(10'000'000);
    }
    kill(child, SIGKILL);
    waitpid(child, &end.status, 0);
    return end;
}

}  // namespace vektest
