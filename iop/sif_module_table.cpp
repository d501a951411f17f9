/*
 * Hands out the process's one module table and logs module events under its mutex, up to a fixed
 * number of lines.
 */
#include "iop/sif_module_table.h"

#include "runtime/runtime_log.h"

SifTrackedModuleTable& sifTrackedModuleTable() {
    // Held by pointer, so no destructor runs at exit while late callers still log.
    static SifTrackedModuleTable* table = new SifTrackedModuleTable;
    return *table;
}

namespace ps2_syscalls {

void logSifModuleEvent(const char* event, int32_t moduleId, uint32_t refCount, const std::string& path) {
    SifTrackedModuleTable& table = sifTrackedModuleTable();
    std::lock_guard<std::mutex> lock(table.mutex);
    if (table.moduleLogLines >= SifTrackedModuleTable::kModuleLogLimit) return;
    ++table.moduleLogLines;
    RUNTIME_LOG("[SIF module] %s id=%d ref=%u path=\"%s\"\n", event ? event : "", moduleId, refCount,
                path.c_str());
}

}  // namespace ps2_syscalls
