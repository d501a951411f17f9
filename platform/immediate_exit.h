#pragma once
// The immediate end of the process: no destructor, static destructor or exit
// handler runs, but nothing written through stdio is lost.

namespace platform {

// Runs the finishing steps, flushes every stdio stream (standard output,
// standard error and every file opened with fopen), then ends the process
// at once with the code.
[[noreturn]] void endProcessImmediately(int code);

// One step run after the flush and before the end: the console capture
// passes its last lines on there.
void setBeforeImmediateEnd(void (*hook)());

// A step run first, before the flush: an output that writes its last bytes
// there and names a write that fails (the PCM dump). A step added twice runs
// once; at most eight are kept.
void addFinishingStep(void (*step)());

}  // namespace platform
