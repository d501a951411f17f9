/*
 * Builds the process-wide SIF tables and resets them, with one routine serving both construction
 * and later resets.
 */
#include "sif/tables.h"

namespace ps2_stubs {

namespace {

void resetTables(SifTables& tables) {
    tables.commandHandlers.clear();
    tables.registers.clear();
    tables.softwareRegisters.clear();
    tables.commandBuffer = 0;
    tables.systemCommandBuffer = 0;
    // These stores must follow the clear, which would drop them.
    tables.registers[4] = 0x20000;
    for (uint32_t reg = 0x80000000u; reg <= 0x80000002u; ++reg) tables.registers[reg] = 0;
}

}  // namespace

SifTables::SifTables() { resetTables(*this); }

SifTables& sifTables() {
    static SifTables* tables = new SifTables;
    return *tables;
}

void clearSifTables() { resetTables(sifTables()); }

// clearSifTables takes no lock, so holding the mutex here cannot deadlock.
void resetSifState() {
    SifTables& tables = sifTables();
    std::lock_guard<std::mutex> lock(tables.mutex);
    clearSifTables();
}

}  // namespace ps2_stubs
