#pragma once
// The EE side's record of the IOP modules that the game loaded and stopped,
// kept by the module load and stop calls and shown by the engine panel.

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

struct SifTrackedModule {
    int32_t id = 0;
    std::string path;  // the name the load was made under
    std::string key;   // lower-cased, cleaned path
    uint32_t refCount = 0;
    bool loaded = false;
};

struct SifTrackedModuleTable {
    static constexpr uint32_t kModuleLogLimit = 24;

    std::mutex mutex;  // over every field below
    std::unordered_map<std::string, int32_t> idsByKey;
    std::unordered_map<int32_t, SifTrackedModule> modules;
    int32_t nextId = 1;
    uint32_t moduleLogLines = 0;  // "[SIF module] " lines printed, shared by every module event

    // Under the mutex: a module the IOP side loaded under id (above 0). The
    // same id under the same key gains a reference; otherwise the id moves
    // to the key (dropping its old key, and retiring another module that held
    // the key) with one reference. An empty key is never recorded.
    void recordLoad(int32_t id, const std::string& path, const std::string& key);
};

// Process-wide; built on first use and never destroyed.
SifTrackedModuleTable& sifTrackedModuleTable();

// The table key of a module path: its cleaned form (normalizeModulePath) in lower case.
std::string sifModuleKey(std::string_view path);

namespace ps2_syscalls {

// Prints "[SIF module] <event> id=<id> ref=<refs> path="<path>"" through the
// runtime log, under the table's mutex, while fewer than 24 module lines
// were printed in the process.
void logSifModuleEvent(const char* event, int32_t moduleId, uint32_t refCount, const std::string& path);

}  // namespace ps2_syscalls
