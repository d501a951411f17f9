#pragma once
// The exact VU micro interpreter: one upper and one lower instruction at a
// time, on a VuCore. Vector, integer and accumulator results are written into
// the core at once (the run loop turns them into delayed writes); flags, Q,
// P, clip and stores go through the core's slots.

#include <cstdint>

struct VuCore;

// Runs one upper instruction; stores the word in currentUpper first.
void executeVuUpper(VuCore& core, uint32_t upper);
// Runs one lower instruction against the unit's data memory (size 0: none).
void executeVuLower(VuCore& core, uint32_t lower, uint8_t* dataMemory, uint32_t dataSize);
