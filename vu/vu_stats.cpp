/*
 * Defines the shared counters once, each starting from zero at program start.
 */
#include "vu/vu_stats.h"

std::atomic<uint64_t> vu1StatCycles{0};
std::atomic<uint64_t> vu1StatPrograms{0};
std::atomic<uint64_t> vu1StatSlow{0};
