#pragma once
// The EE side's SIF tables, under the one SIF table lock: the handlers of the
// commands the IOP sends to the EE, the SIF registers, the software
// registers and the two command buffer addresses.

#include <cstdint>
#include <mutex>
#include <unordered_map>

namespace ps2_stubs {

// A guest command handler and the data word it is called with.
struct SifCommandHandler {
    uint32_t function = 0;
    uint32_t data = 0;
};

struct SifTables {
    SifTables();

    std::mutex mutex;
    std::unordered_map<uint32_t, SifCommandHandler> commandHandlers;  // by the full 32-bit command id
    std::unordered_map<uint32_t, uint32_t> registers;                 // SIF register number -> value
    std::unordered_map<uint32_t, uint32_t> softwareRegisters;         // 0 when unset
    uint32_t commandBuffer = 0;
    uint32_t systemCommandBuffer = 0;
};

// Process-wide; built on first use (in its reset state) and never destroyed.
SifTables& sifTables();

// The reset itself, for a caller that holds the SIF table lock: every map
// empty, both buffers 0, then SIF register 4 = 0x20000 and registers
// 0x80000000 to 0x80000002 = 0.
void clearSifTables();
// Takes the SIF table lock and resets the tables; run at the start of a run.
void resetSifState();

}  // namespace ps2_stubs
