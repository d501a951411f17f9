#pragma once
// Process-wide VIF totals that the timing statistics print.

#include <atomic>
#include <cstdint>

// MPG commands that VIF1 has run (each one loads VU1 micro memory).
extern std::atomic<uint64_t> vif1MpgCommands;
