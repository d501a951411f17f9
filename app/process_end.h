#pragma once
// The ends of the process that do not return from main: the immediate end
// (both output streams flushed, vek-gs.dll closed, no destructor or exit
// handler run), and the end that follows PS2Runtime::run.

class PS2Runtime;

[[noreturn]] void endProcessNow(int code);

// After run() has returned and "[vek] run() finito" is out: records how the
// run ended in the black box ("fatal" with the game thread's error, else
// "stopped" unless the user closed the window), prints the last state dump
// and the call report, and ends at once: code 1 when an exception ended the
// game thread, else 0.
[[noreturn]] void endAfterRun(PS2Runtime& runtime);
