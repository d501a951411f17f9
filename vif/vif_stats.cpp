/*
 * Defines the storage of the shared MPG counter, starting at zero.
 */
#include "vif/vif_stats.h"

std::atomic<uint64_t> vif1MpgCommands{0};
