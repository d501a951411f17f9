#pragma once
// Scripted test presses (VEK_TASTI): "2:x,p300:start,m1.5:ssu" presses cross
// from 2.0 s to 2.4 s after the first pad read, start from the 300th to the
// 311th read of port 0, and pushes the left stick up for 2 s from 1.5 s after
// the last film skip. While a script holds entries, all host input is ignored.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ps2_stubs {

struct ScriptedPadPress {
    double time = 0.0;
    uint16_t buttons = 0;     // the bits to press
    uint8_t afterFilmSkip = 0;  // "m": seconds after the last film skip
    uint8_t inReads = 0;        // "p": reads of port 0
    int8_t stickX = 0;          // left stick: -1, 0 or +1
    int8_t stickY = 0;
};

// The items of a VEK_TASTI text, in order. An item without a colon, with a
// time that is not a number of 0 or more, or with an unknown word is
// dropped, and with dropped given it is added there with the reason
// ("'3:jump': an unknown word", joined by "; "); empty items are passed over.
std::vector<ScriptedPadPress> parseScriptedPadPresses(std::string_view text, std::string* dropped = nullptr);
// The list from VEK_TASTI, parsed once; dropped items are named in one line.
const std::vector<ScriptedPadPress>& loadScriptedPadPresses();

// The script's three clocks at one read.
struct ScriptTime {
    double sinceFirstRead = 0.0;  // seconds
    double sinceFilmSkip = -1.0;  // seconds; negative while no film was skipped
    uint32_t reads = 0;           // reads of port 0
};

// What has been said of the presses so far: the time of the last printed one
// and which entries have been printed.
struct ScriptProgress {
    double lastPrinted = 0.0;
    std::vector<bool> printed;
};

// Applies the entries active at `now` to an idle state (buttons active low,
// sticks in frame order), printing each press once: an entry whose time
// equals the last printed one is not printed again, and overlapping entries
// do not print each other's line over and over.
void applyScriptedPresses(const std::vector<ScriptedPadPress>& script, const ScriptTime& now, uint16_t& buttons,
                          std::array<uint8_t, 4>& sticks, ScriptProgress& progress);

// The once-read list, the first-read time and the read counter of port 0
// back to the start, the list read again from VEK_TASTI at the next read (tests).
void resetPadScriptForTesting();

}  // namespace ps2_stubs
