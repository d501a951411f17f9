#pragma once
// The periodic state dump: the scheduler's snapshot, the graphics counters
// and registers, the GS front end's statistics and the IOP's, on standard
// output. It reads the runtime published in activeRuntime and never the live
// scheduler, so any thread may call it.

#include <cstdint>

class PS2Runtime;

// Set once the runtime is complete (null to withdraw it); read by dumpState.
void publishActiveRuntime(PS2Runtime* runtime);
PS2Runtime* activeRuntime();

// One dump labelled with seconds (those of the time limit's schedule);
// nothing while no runtime is published.
void dumpState(int32_t seconds);
// The dump at the normal end, labelled with the seconds since the process
// started, to a tenth, and "(fine)".
void dumpStateAtEnd();
