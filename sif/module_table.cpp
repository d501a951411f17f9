/*
 * Maintains two maps that must change together: id to module record, and key to the id that
 * currently holds it. Loads update both under the table's mutex. The log function takes that mutex
 * for its line budget, so its callers must not hold it.
 */
#include "sif/module_table.h"

#include <cstdint>

#include "runtime/host_root.h"
#include "kernel/elf_module_calls.h"
#include "runtime/runtime_log.h"

SifTrackedModuleTable& sifTrackedModuleTable() {
    static SifTrackedModuleTable* table = new SifTrackedModuleTable;
    return *table;
}

void SifTrackedModuleTable::recordLoad(int32_t id, const std::string& path, const std::string& key) {
    if (id <= 0 || key.empty()) return;
    std::lock_guard<std::mutex> lock(mutex);
    const auto existing = modules.find(id);
    if (existing != modules.end()) {
        if (existing->second.key == key) {
            existing->second.loaded = true;
            ++existing->second.refCount;
            return;
        }
        const auto oldKey = idsByKey.find(existing->second.key);
        // The old key is erased only while it still points at this id. If id 5 took key "a" from
        // id 3, reloading id 3 as "b" must leave "a" with 5.
        if (!existing->second.key.empty() && oldKey != idsByKey.end() && oldKey->second == id) {
            idsByKey.erase(oldKey);
        }
    }
    const auto holder = idsByKey.find(key);
    if (holder != idsByKey.end() && holder->second != id) {
        const auto other = modules.find(holder->second);
        if (other != modules.end()) {
            other->second.refCount = 0;
            other->second.loaded = false;
        }
    }
    idsByKey[key] = id;
    modules[id] = SifTrackedModule{id, path, key, 1, true};
    // Keeps nextId above every recorded id; INT32_MAX is left out because adding 1 would overflow.
    if (id >= nextId && id < INT32_MAX) nextId = id + 1;
}

std::string sifModuleKey(std::string_view path) { return asciiLower(ps2_syscalls::normalizeModulePath(path)); }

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
