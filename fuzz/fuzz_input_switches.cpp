// The texts of the input switches: a binding list, a VEK_TASTI script and the
// splitting they share. Whatever the text, the parsers stop at its end, a
// binding list gives one name for each code (or the one name NONE), every
// scripted press carries something to press or a stick direction at a time
// of 0 or more, and every script item is either kept or named as dropped.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "input/input_map.h"
#include "input/pad_script.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    std::vector<int> codes;
    std::vector<std::string> names;
    std::string refusal;
    if (InputMap::parseBindingList(text, codes, names, refusal)) {
        if (codes.empty() ? names != std::vector<std::string>{"NONE"} : names.size() != codes.size()) std::abort();
        for (int code : codes) {
            if (code < 0 || code > InputMap::kMouseCodeBase + 6) std::abort();
        }
    } else if (refusal.empty()) {
        std::abort();
    }

    std::string dropped;
    const std::vector<ps2_stubs::ScriptedPadPress> script = ps2_stubs::parseScriptedPadPresses(text, &dropped);
    for (const ps2_stubs::ScriptedPadPress& press : script) {
        if (press.buttons == 0 && press.stickX == 0 && press.stickY == 0) std::abort();
        if (!(press.time >= 0.0)) std::abort();
    }
    // Every item that is not empty is either kept or named as dropped.
    size_t items = 0;
    for (size_t start = 0; start <= size;) {
        const size_t comma = std::min(text.find(',', start), size);
        items += comma > start ? 1 : 0;
        start = comma + 1;
    }
    if (dropped.empty() != (script.size() == items)) std::abort();
    for (const std::string& piece : splitString(text, ';')) {
        if (piece.size() > size) std::abort();
    }
    return 0;
}
