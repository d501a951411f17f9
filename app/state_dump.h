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

// One dump labelled with seconds (-1 at the normal end); nothing while no
// runtime is published.
void dumpState(int32_t seconds);
