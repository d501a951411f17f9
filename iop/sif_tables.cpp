/*
 * Keeps the process's single set of SIF tables and empties its register map under the table lock.
 */
#include "iop/sif_tables.h"

namespace ps2_stubs {

SifTables& sifTables() {
    static SifTables* tables = new SifTables;
    return *tables;
}

void clearSifTables() { sifTables().registers.clear(); }

void resetSifState() {
    SifTables& tables = sifTables();
    std::lock_guard<std::mutex> lock(tables.mutex);
    clearSifTables();
}

}  // namespace ps2_stubs
