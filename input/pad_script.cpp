#include "input/pad_script.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "platform/env_switch.h"

namespace ps2_stubs {

namespace {

struct Word {
    std::string_view text;
    uint16_t buttons;
    int8_t stickX;
    int8_t stickY;
};

constexpr Word kWords[] = {
    {"x", 0x4000, 0, 0},      {"o", 0x2000, 0, 0},     {"q", 0x8000, 0, 0},   {"t", 0x1000, 0, 0},
    {"su", 0x0010, 0, 0},     {"giu", 0x0040, 0, 0},   {"sx", 0x0080, 0, 0},  {"dx", 0x0020, 0, 0},
    {"start", 0x0008, 0, 0},  {"select", 0x0001, 0, 0}, {"l1", 0x0400, 0, 0}, {"r1", 0x0800, 0, 0},
    {"ssx", 0, -1, 0},        {"sdx", 0, 1, 0},        {"ssu", 0, 0, -1},     {"sgiu", 0, 0, 1},
};

uint8_t stickDirection(int8_t direction) { return direction < 0 ? 0x00 : direction > 0 ? 0xFF : 0x80; }

std::mutex gScriptLock;
bool gScriptLoaded = false;
std::vector<ScriptedPadPress> gScript;

}  // namespace

std::vector<ScriptedPadPress> parseScriptedPadPresses(std::string_view text) {
    std::vector<ScriptedPadPress> script;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(',', start);
        if (end == std::string_view::npos) end = text.size();
        const std::string piece(text.substr(start, end - start));
        start = end + 1;
        const size_t colon = piece.find(':');
        if (colon == std::string::npos) continue;
        ScriptedPadPress press;
        size_t timeAt = 0;
        if (!piece.empty() && piece[0] == 'm') {
            press.afterFilmSkip = 1;
            timeAt = 1;
        } else if (!piece.empty() && piece[0] == 'p') {
            press.inReads = 1;
            timeAt = 1;
        }
        // atof stops at the colon; the copy ends the text there.
        press.time = std::atof(piece.substr(timeAt, colon - timeAt).c_str());
        const std::string_view word = std::string_view(piece).substr(colon + 1);
        bool known = false;
        for (const Word& entry : kWords) {
            if (entry.text != word) continue;
            press.buttons = entry.buttons;
            press.stickX = entry.stickX;
            press.stickY = entry.stickY;
            known = true;
            break;
        }
        if (known) script.push_back(press);
    }
    return script;
}

const std::vector<ScriptedPadPress>& loadScriptedPadPresses() {
    std::lock_guard<std::mutex> hold(gScriptLock);
    if (!gScriptLoaded) {
        const char* text = platform::envValue("VEK_TASTI");
        gScript = text != nullptr ? parseScriptedPadPresses(text) : std::vector<ScriptedPadPress>{};
        gScriptLoaded = true;
    }
    return gScript;
}

void applyScriptedPresses(const std::vector<ScriptedPadPress>& script, const ScriptTime& now, uint16_t& buttons,
                          std::array<uint8_t, 4>& sticks, double& lastPrinted) {
    for (const ScriptedPadPress& press : script) {
        double t = now.sinceFirstRead;
        if (press.inReads) {
            t = double(now.reads);
        } else if (press.afterFilmSkip) {
            if (now.sinceFilmSkip < 0.0) continue;  // no film skipped yet
            t = now.sinceFilmSkip;
        }
        const double d = press.time;
        if (press.stickX != 0 || press.stickY != 0) {
            if (d <= t && t < d + 2.0) {
                sticks[2] = stickDirection(press.stickX);
                sticks[3] = stickDirection(press.stickY);
                continue;
            }
        }
        const double length = press.inReads ? 12.0 : 0.4;
        if (!(d <= t && t < d + length)) continue;
        buttons &= uint16_t(~press.buttons);
        if (d != lastPrinted) {
            std::printf("[vek] tasto di prova a %.1f s: 0x%04x\n", d, unsigned(press.buttons));
            std::fflush(stdout);
            lastPrinted = d;
        }
    }
}

void resetPadScriptForTesting() {
    std::lock_guard<std::mutex> hold(gScriptLock);
    gScriptLoaded = false;
    gScript.clear();
}

}  // namespace ps2_stubs
