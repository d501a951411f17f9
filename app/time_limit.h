#pragma once
// The time limit: a detached thread that prints a state dump every 10
// seconds and, at the limit, the last dump and the reports, then ends the
// process at once with code 3.

#include <cstdint>
#include <vector>

// The limit from the command line: 60 when argv[3] is missing, else its
// decimal value (text that is not a number reads as 0).
int32_t timeLimitSeconds(int argc, char** argv);

// One step of the thread: sleep, then dump with the label.
struct TimeLimitStep {
    int32_t sleepSeconds;
    int32_t label;
};
// Dumps at 10, 20, ... below the limit, the last one at the limit itself.
std::vector<TimeLimitStep> timeLimitSchedule(int32_t limitSeconds);

// Starts the detached thread when the limit is 1 or more; none for 0 or less.
void startTimeLimitThread(int32_t limitSeconds);
