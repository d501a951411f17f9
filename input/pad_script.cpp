/*
 * Turns a text of timed pad presses into a list, keeps one such list for the whole process, and
 * lays the entries active at a given moment over an idle pad state. Parsing resolves each word to
 * button bits or a stick direction, so applying the list needs no text. The shared list is filled
 * once under a lock, but callers use the returned reference after that lock is released, so a
 * reset must not run while one still reads it. What has already been printed is kept by the
 * caller, not here.
 */
#include "input/pad_script.h"

#include <cstdio>
#include <mutex>
#include <optional>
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

// An entry carries either button bits or a stick direction, never both. applyScriptedPresses
// relies on this: an active stick entry skips the button part. Words are compared whole and with
// case, so "X" is unknown.
constexpr Word kWords[] = {
    {"x", 0x4000, 0, 0},      {"o", 0x2000, 0, 0},     {"q", 0x8000, 0, 0},   {"t", 0x1000, 0, 0},
    {"su", 0x0010, 0, 0},     {"giu", 0x0040, 0, 0},   {"sx", 0x0080, 0, 0},  {"dx", 0x0020, 0, 0},
    {"start", 0x0008, 0, 0},  {"select", 0x0001, 0, 0}, {"l1", 0x0400, 0, 0}, {"r1", 0x0800, 0, 0},
    {"ssx", 0, -1, 0},        {"sdx", 0, 1, 0},        {"ssu", 0, 0, -1},     {"sgiu", 0, 0, 1},
};

// -1 gives 0x00, 0 gives the centre 0x80 and 1 gives 0xFF.
uint8_t stickDirection(int8_t direction) { return direction < 0 ? 0x00 : direction > 0 ? 0xFF : 0x80; }

std::mutex gScriptLock;
bool gScriptLoaded = false;
std::vector<ScriptedPadPress> gScript;

}  // namespace

std::vector<ScriptedPadPress> parseScriptedPadPresses(std::string_view text, std::string* dropped) {
    std::vector<ScriptedPadPress> script;
    const auto drop = [dropped](std::string_view piece, const char* why) {
        if (dropped == nullptr) return;
        if (!dropped->empty()) *dropped += "; ";
        *dropped += "'";
        *dropped += piece;
        *dropped += "': ";
        *dropped += why;
    };
    size_t start = 0;
    // The bound includes text.size(), where the item is empty and skipped. For "2:x" the only item
    // ends at 3 and start becomes 4, which ends the loop.
    while (start <= text.size()) {
        size_t end = text.find(',', start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view item = text.substr(start, end - start);
        start = end + 1;
        if (item.empty()) continue;
        const size_t colon = item.find(':');
        if (colon == std::string_view::npos) {
            drop(item, "no colon");
            continue;
        }
        ScriptedPadPress press;
        size_t timeAt = 0;
        // The item is not empty here, so the first character exists. In "m1.5:ssu" the colon is at
        // 4 and timeAt is 1, which leaves "1.5". A prefix is never the colon itself, so colon -
        // timeAt cannot go below zero.
        if (item[0] == 'm') {
            press.afterFilmSkip = 1;
            timeAt = 1;
        } else if (item[0] == 'p') {
            press.inReads = 1;
            timeAt = 1;
        }
        // The time is the whole text up to the colon: "2s:x" and ":x" have none.
        const std::optional<double> time = platform::parseWholeDecimal(item.substr(timeAt, colon - timeAt));
        if (!time || *time < 0.0) {
            drop(item, press.inReads ? "not a count of reads of 0 or more" : "not a time of 0 or more seconds");
            continue;
        }
        press.time = *time;
        const std::string_view word = item.substr(colon + 1);
        bool known = false;
        for (const Word& entry : kWords) {
            if (entry.text != word) continue;
            press.buttons = entry.buttons;
            press.stickX = entry.stickX;
            press.stickY = entry.stickY;
            known = true;
            break;
        }
        if (known) {
            script.push_back(press);
        } else {
            drop(item, "an unknown word");
        }
    }
    return script;
}

const std::vector<ScriptedPadPress>& loadScriptedPadPresses() {
    std::lock_guard<std::mutex> hold(gScriptLock);
    if (!gScriptLoaded) {
        const char* text = platform::envValue("VEK_TASTI");
        std::string dropped;
        gScript = text != nullptr ? parseScriptedPadPresses(text, &dropped) : std::vector<ScriptedPadPress>{};
        // Set even when the variable is absent, so an empty list also counts as loaded and the
        // environment is not asked again.
        gScriptLoaded = true;
        // Only the parser fills dropped, so text is not null in this branch.
        if (!dropped.empty()) {
            const size_t kept = gScript.size();
            platform::reportSwitchValue("VEK_TASTI", text, dropped,
                                        kept == 0   ? std::string("no scripted press")
                                        : kept == 1 ? std::string("1 scripted press kept")
                                                    : std::to_string(kept) + " scripted presses kept");
        }
    }
    return gScript;
}

void applyScriptedPresses(const std::vector<ScriptedPadPress>& script, const ScriptTime& now, uint16_t& buttons,
                          std::array<uint8_t, 4>& sticks, ScriptProgress& progress) {
    // Grows the flags without losing those already set. The flags go by index, so one progress
    // record belongs to one script.
    progress.printed.resize(script.size(), false);
    for (size_t i = 0; i < script.size(); ++i) {
        const ScriptedPadPress& press = script[i];
        double t = now.sinceFirstRead;
        if (press.inReads) {
            t = double(now.reads);
        } else if (press.afterFilmSkip) {
            // A negative value means no film skip has happened, and the entry waits. A later skip
            // restarts this clock, so the entry can be active again, though it is not printed
            // again.
            if (now.sinceFilmSkip < 0.0) continue;  // no film skipped yet
            t = now.sinceFilmSkip;
        }
        const double d = press.time;
        if (press.stickX != 0 || press.stickY != 0) {
            if (d <= t && t < d + 2.0) {
                // Slots 2 and 3 are the left stick. Both axes are written, so where two stick
                // entries overlap the later one in the list decides: "ssx" then "ssu" gives 0x80,
                // 0x00.
                sticks[2] = stickDirection(press.stickX);
                sticks[3] = stickDirection(press.stickY);
                continue;
            }
        }
        const double length = press.inReads ? 12.0 : 0.4;
        // The end is exclusive: "p300:start" holds for reads 300 to 311, and "2:x" from 2.0 s up
        // to but not including 2.4 s.
        if (!(d <= t && t < d + length)) continue;
        // Buttons are active low, so a press clears its bits: 0xFFFF with 0x4000 becomes 0xBFFF.
        // Overlapping presses add up.
        buttons &= uint16_t(~press.buttons);
        if (d != progress.lastPrinted && !progress.printed[i]) {
            std::printf("[vek] tasto di prova a %.1f s: 0x%04x\n", d, unsigned(press.buttons));
            std::fflush(stdout);
            progress.lastPrinted = d;
        }
        // Marked even when the line was held back for sharing its time with the last one. In
        // "2:x,2:q,2.1:o" the q stays silent at 2.0; without the mark it would be printed once o
        // has moved lastPrinted to 2.1.
        progress.printed[i] = true;
    }
}

void resetPadScriptForTesting() {
    std::lock_guard<std::mutex> hold(gScriptLock);
    gScriptLoaded = false;
    gScript.clear();
}

}  // namespace ps2_stubs
