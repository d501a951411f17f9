#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string_view>

#include <imgui.h>

#include <exception>
#include <sstream>

#include "panel/engine_panel.h"
#include "platform/named_output.h"
#include "platform/output_file.h"
#include "platform/numbered_file.h"

namespace EnginePanel {
namespace {

// Shared by every dump of the process; main thread only, the lock is cheap
// insurance.
std::mutex dumpLock;
uint32_t dumpCounter = 0;

// The number of a dump file name "<name>_frame_XXXXXXXX_NNNN.txt"; 0 for
// any other name.
uint32_t dumpNumberOf(std::string_view file) {
    const size_t mark = file.rfind('_');
    if (mark == std::string_view::npos || mark < 15 || file.substr(mark - 15, 7) != "_frame_") return 0;
    return platform::numberInSeries(file, file.substr(0, mark + 1), ".txt");
}

}  // namespace

std::string openDumpFile(const std::string& name, uint32_t frame) {
    const std::filesystem::path folder = std::filesystem::absolute("ps2_debug_dumps");
    std::filesystem::create_directories(folder);
    std::lock_guard<std::mutex> hold(dumpLock);
    // Numbers go on after the highest one already in the folder, and the
    // name is taken by creating the file, so neither an earlier run's dump
    // nor one another process makes at the same moment is written over.
    dumpCounter = std::max(dumpCounter, platform::highestNumberIn(folder, dumpNumberOf));
    platform::NumberedOutput dump = platform::createNumbered(
        [&](uint32_t number) {
            char fileName[64];
            std::snprintf(fileName, sizeof(fileName), "_frame_%08X_%04u.txt", frame, number);
            return (folder / (name + fileName)).string();
        },
        dumpCounter);
    dumpCounter = dump.number;
    return dump.path;
}

DumpOutcome writeDumpFile(const std::string& name, uint32_t frame,
                          const std::function<void(std::ostream&, const std::string&)>& write,
                          const char* openFailure) {
    DumpOutcome outcome;
    std::string path;
    std::string reason;
    try {
        path = openDumpFile(name, frame);
        std::ostringstream text;
        write(text, path);
        // Written as one checked write: a full disk or a size limit is a
        // failure, and the cut file is removed, never shown as the dump.
        platform::OutputFile file = platform::OutputFile::open(path, platform::OutputOpen::Replace, &reason);
        if (!file.isOpen()) {
            outcome.error = openFailure;
        } else {
            file.write(text.str());
            if (!file.close()) {
                reason = file.error();
                outcome.error = "failed to write the dump (" + reason + ")";
            }
        }
    } catch (const std::exception& error) {
        outcome.error = reason = error.what();
    }
    if (!outcome.error.empty()) {
        const std::string line =
            platform::outputFailureLine("panel", path.empty() ? name + " dump" : path, reason);
        std::printf("%s\n", line.c_str());
        std::fflush(stdout);
        return outcome;
    }
    outcome.path = path;
    ImGui::SetClipboardText(outcome.path.c_str());
    return outcome;
}

}  // namespace EnginePanel
