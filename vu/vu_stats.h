#pragma once
// Process-wide VU1 totals that the timing statistics print: cycles run,
// programs run, and programs the fast path handed to the interpreter.

#include <atomic>
#include <cstdint>

extern std::atomic<uint64_t> vu1StatCycles;
extern std::atomic<uint64_t> vu1StatPrograms;
extern std::atomic<uint64_t> vu1StatSlow;
