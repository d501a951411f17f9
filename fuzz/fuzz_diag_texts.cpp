// The diagnostics' texts from outside: the settings file's switch lines, the
// remote control's command lines (one by one and as a command file's growth),
// the hex numbers of the tracer's map file, its VEK_SPIA, VEK_GUARDIA and
// VEK_RAMDUMP values and the trap's VEK_TRAPPOLA value. Whatever the text,
// the parsers stop at its end; a trap setting always lies in guest RAM.
// Command lines that end the process or reach the black box's test words are
// left out; without a runtime the memory commands touch nothing.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "diag/black_box_config.h"
#include "diag/call_trace.h"
#include "diag/ram_trap.h"
#include "diag/remote_control.h"
#include "platform/env_switch.h"

namespace {

// Text that may hold a command ending the process or reaching the black
// box's test words: such commands are not run.
bool endsTheProcess(std::string_view text) {
    return text.find("esci") != std::string_view::npos || text.find("blackbox") != std::string_view::npos ||
           text.find("bbtest") != std::string_view::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);

    BlackBox::SwitchSources sources;
    sources.settingsText = text;
    BlackBox::decideSwitches(sources);

    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string_view line(text.data() + start, end - start);
        if (!endsTheProcess(line)) RemoteControl::runLine(line, nullptr);
        start = end + 1;
    }

    // The same bytes as a command file's growth, cut into three reads.
    if (!endsTheProcess(text)) {
        RemoteControl::CommandFile file("");
        const std::string_view bytes(text);
        file.feed(bytes.substr(0, size / 3), nullptr);
        file.feed(bytes.substr(size / 3, size / 3), nullptr);
        file.feed(bytes.substr(2 * (size / 3)), nullptr);
        if (file.heldBytes() > 2 * RemoteControl::CommandFile::kLineLimit) std::abort();
    }

    // The hex numbers of the map file and the tracer's lists.
    size_t used = 0;
    platform::readHexAtStart(text, used);
    if (used > text.size()) std::abort();

    const std::string terminated(text.c_str());  // the switches are C texts
    CallTrace::parseSpyList(terminated.c_str());
    CallTrace::parseGuardList(terminated.c_str());
    CallTrace::parseRamDump(terminated.c_str());
    if (const auto setting = RamTrap::parseSetting(terminated)) {
        if (setting->offset >= 0x1FFFFFD) std::abort();
    }
    return 0;
}
