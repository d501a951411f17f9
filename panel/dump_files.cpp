#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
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

namespace EnginePanel {
namespace {

// Shared by every dump of the process; main thread only, the lock is cheap
// insurance.
std::mutex dumpLock;
uint32_t dumpCounter = 0;

// The number of a dump file name "<name>_frame_XXXXXXXX_NNNN.txt"; 0 for
// any other name.
uint32_t dumpNumberOf(std::string_view file) {
    constexpr std::string_view suffix = ".txt";
    if (file.size() <= suffix.size() || file.substr(file.size() - suffix.size()) != suffix) return 0;
    file.remove_suffix(suffix.size());
    const size_t mark = file.rfind('_');
    if (mark == std::string_view::npos || mark < 15 || file.substr(mark - 15, 7) != "_frame_") return 0;
    const std::string_view digits = file.substr(mark + 1);
    if (digits.empty() || digits.size() > 9) return 0;
    uint32_t number = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return 0;
        number = number * 10 + uint32_t(c - '0');
    }
    return number;
}

}  // namespace

std::string openDumpFile(const std::string& name, uint32_t frame) {
    const std::filesystem::path folder = std::filesystem::absolute("ps2_debug_dumps");
    std::filesystem::create_directories(folder);
    std::lock_guard<std::mutex> hold(dumpLock);
    // Numbers go on after the highest one already in the folder, so a new
    // run never writes over the dumps of an earlier one.
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const uint32_t present = dumpNumberOf(entry.path().filename().native());
        if (present > dumpCounter) dumpCounter = present;
    }
    for (;;) {
        const uint32_t number = ++dumpCounter;
        char fileName[64];
        std::snprintf(fileName, sizeof(fileName), "_frame_%08X_%04u.txt", frame, number);
        const std::filesystem::path path = folder / (name + fileName);
        // The name is taken by creating the file, so a dump of another
        // process made at the same moment keeps its own.
        const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (descriptor >= 0) ::close(descriptor);
        if (descriptor >= 0 || errno != EEXIST || number == UINT32_MAX) return path.string();
    }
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
