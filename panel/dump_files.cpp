#include <atomic>
#include <cstdio>
#include <filesystem>

#include "panel/engine_panel.h"

namespace EnginePanel {
namespace {

// Shared by every dump of the process.
std::atomic<uint32_t> dumpCounter{0};

}  // namespace

std::string openDumpFile(const std::string& name, uint32_t frame) {
    const std::filesystem::path folder = std::filesystem::absolute("ps2_debug_dumps");
    std::filesystem::create_directories(folder);
    const uint32_t number = dumpCounter.fetch_add(1) + 1;
    char fileName[64];
    std::snprintf(fileName, sizeof(fileName), "_frame_%08X_%04u.txt", frame, number);
    return (folder / (name + fileName)).string();
}

}  // namespace EnginePanel
