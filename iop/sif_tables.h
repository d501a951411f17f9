#pragma once
// The EE side's SIF tables, under the one SIF table lock. The command
// handlers, RPC bookkeeping and data table join them with the SIF bridge.

#include <cstdint>
#include <mutex>
#include <unordered_map>

namespace ps2_stubs {

struct SifTables {
    std::mutex mutex;
    std::unordered_map<uint32_t, uint32_t> registers;  // SIF register number -> value
};

// Process-wide; built on first use and never destroyed.
SifTables& sifTables();

// The reset itself, for a caller that holds the SIF table lock.
void clearSifTables();
// Takes the SIF table lock and resets the tables; run at the start of a run.
void resetSifState();

}  // namespace ps2_stubs
