// Building the action map from its defaults and the launcher's switches,
// and the lines that tell what is in force.

#include "input/input_map.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

#include "platform/env_switch.h"

namespace {

// Puts the glue between names only; an empty list gives an empty string.
std::string joined(const std::vector<std::string>& names, const char* glue) {
    std::string out;
    for (size_t i = 0; i < names.size(); ++i) {
        if (i != 0) out += glue;
        out += names[i];
    }
    return out;
}

const char* onOff(bool on) { return on ? "on" : "off"; }

}  // namespace

// The row number is the action number that indexes the keys, pad buttons and their names. The
// move, walk and camera rows come last, with no bit and a null pad default; build turns pad
// defaults into strings, so kPadButtonActions must end before those rows.
const std::array<InputMap::ActionInfo, InputMap::kActionCount>& InputMap::actions() {
    static const std::array<ActionInfo, kActionCount> table{{
        {"cross", 0x4000, "MOUSE_LEFT", "A"},
        {"circle", 0x2000, "E", "B"},
        {"square", 0x8000, "MOUSE_RIGHT", "X"},
        {"triangle", 0x1000, "F", "Y"},
        {"l1", 0x0400, "LEFT_CONTROL", "LB"},
        {"r1", 0x0800, "Q", "RB"},
        {"l2", 0x0100, "C", "LT"},
        {"r2", 0x0200, "SPACE", "RT"},
        {"l3", 0x0002, "V", "LS"},
        {"r3", 0x0004, "X", "RS"},
        {"start", 0x0008, "ESCAPE", "START"},
        {"select", 0x0001, "TAB", "BACK"},
        {"up", 0x0010, "1,UP", "DPAD_UP"},
        {"down", 0x0040, "2,DOWN", "DPAD_DOWN"},
        {"left", 0x0080, "3,LEFT", "DPAD_LEFT"},
        {"right", 0x0020, "4,RIGHT", "DPAD_RIGHT"},
        {"move_up", 0, "W", nullptr},
        {"move_down", 0, "S", nullptr},
        {"move_left", 0, "A", nullptr},
        {"move_right", 0, "D", nullptr},
        {"walk", 0, "LEFT_SHIFT", nullptr},
        {"camera_up", 0, "I", nullptr},
        {"camera_down", 0, "K", nullptr},
        {"camera_left", 0, "J", nullptr},
        {"camera_right", 0, "L", nullptr},
    }};
    return table;
}

// The first call reads the switches and prints the summary; later calls return the same map, so a
// switch changed afterwards has no effect.
InputMap& InputMap::get() {
    static InputMap map = buildFromEnvironment();
    return map;
}

InputMap InputMap::buildFromEnvironment() {
    InputMap map;
    map.build();
    return map;
}

// Looks through the codes of all actions, mouse codes included.
bool InputMap::isKeyBound(int code) const {
    return std::any_of(keys_.begin(), keys_.end(), [&](const std::vector<int>& codes) {
        return std::find(codes.begin(), codes.end(), code) != codes.end();
    });
}

namespace {

// Searches the first `limit` rows only, which is how a caller shuts out actions it cannot use. The
// match is exact and case-sensitive: \"cross\" gives 0, \"Cross\" gives -1.
int actionByName(std::string_view name, int limit) {
    const auto& table = InputMap::actions();
    for (int i = 0; i < limit; ++i) {
        if (name == table[i].name) return i;
    }
    return -1;
}

}  // namespace

// Defaults go in first, so a switch that is unset or refused leaves a working binding. The toggle
// is read after keys and pad because its line prints the names then in force.
void InputMap::build() {
    const auto& table = actions();
    std::string refusal;
    for (int i = 0; i < kActionCount; ++i) parseBindingList(table[i].defaultKeys, keys_[i], keyNames_[i], refusal);
    for (int i = 0; i < kPadButtonActions; ++i) {
        padButton_[i] = gamepadButtonByName(table[i].defaultPad);
        padName_[i] = table[i].defaultPad;
    }
    swapCrossCircle_ = platform::envStartsWithOne("VEK_PAD_SWAP");
    invertX_ = platform::envStartsWithOne("VEK_PAD_INVERT_X") ? -1.0f : 1.0f;
    invertY_ = platform::envStartsWithOne("VEK_PAD_INVERT_Y") ? -1.0f : 1.0f;
    int keysAccepted = 0;
    int padAccepted = 0;
    readKeySwitch(keysAccepted);
    readPadSwitch(padAccepted);
    readToggleSwitch();
    readWalkSwitch();
    // mouseList does more than make text: it also fills boundMouseInputs_, so the call is needed
    // even if the line is not.
    printSummary(keysAccepted, padAccepted, mouseList());
    std::fflush(stdout);
}

// Reads entries such as \"cross=SPACE;l1=Q\". An accepted entry replaces the action's whole key
// list rather than adding to it, and `accepted` counts entries, so naming one action twice counts
// two.
void InputMap::readKeySwitch(int& accepted) {
    const char* text = platform::envValue("VEK_KEYS");
    if (text == nullptr) return;
    for (const std::string& entry : splitString(text, ';')) {
        if (entry.empty()) continue;
        const size_t equals = entry.find('=');
        const int action = equals == std::string::npos ? -1 : actionByName(trimBlanks(entry.substr(0, equals)), kActionCount);
        if (action < 0) {
            std::printf("[vek] keys: '%s' not understood, ignored\n", entry.c_str());
            continue;
        }
        // Parsed into temporaries, so a refused list cannot leave the action with half of its new
        // keys.
        std::vector<int> codes;
        std::vector<std::string> names;
        std::string refusal;
        if (parseBindingList(entry.substr(equals + 1), codes, names, refusal)) {
            keys_[action] = std::move(codes);
            keyNames_[action] = std::move(names);
            ++accepted;
        } else {
            std::printf("[vek] keys: %s refused: %s; kept %s\n", actions()[action].name, refusal.c_str(),
                        actions()[action].defaultKeys);
        }
    }
}

// Works like readKeySwitch but takes one button per action, and only for the pad button rows:
// \"walk=A\" is reported as not understood.
void InputMap::readPadSwitch(int& accepted) {
    const char* text = platform::envValue("VEK_PAD_BUTTONS");
    if (text == nullptr) return;
    for (const std::string& entry : splitString(text, ';')) {
        if (entry.empty()) continue;
        const size_t equals = entry.find('=');
        const int action =
            equals == std::string::npos ? -1 : actionByName(trimBlanks(entry.substr(0, equals)), kPadButtonActions);
        if (action < 0) {
            std::printf("[vek] pad: '%s' not understood, ignored\n", entry.c_str());
            continue;
        }
        std::string name = trimBlanks(entry.substr(equals + 1));
        // Upper case makes \"lb\" and \"none\" work. The cast is needed because toupper is
        // undefined for negative char values.
        for (char& c : name) c = char(std::toupper(static_cast<unsigned char>(c)));
        // NONE and an unknown name both give -1 here; the next test tells them apart, so that NONE
        // can leave the action without a button.
        const int button = name == "NONE" ? -1 : gamepadButtonByName(name);
        if (name != "NONE" && button < 0) {
            std::printf("[vek] pad: %s refused: '%s' unknown; kept %s\n", actions()[action].name, name.c_str(),
                        actions()[action].defaultPad);
            continue;
        }
        padButton_[action] = button;
        padName_[action] = name;
        ++accepted;
    }
}

void InputMap::readToggleSwitch() {
    const char* text = platform::envValue("VEK_TOGGLE");
    if (text == nullptr) return;
    std::string value;
    for (const char* c = text; *c != '\0'; ++c) {
        // Drops every blank, inner ones too, and lowers the case, so \" L1 \" matches the table's
        // \"l1\".
        if (!std::isspace(static_cast<unsigned char>(*c))) value += char(std::tolower(static_cast<unsigned char>(*c)));
    }
    if (value.empty() || value == "0" || value == "off") return;
    // The limit admits the rows from cross to r3; start, select and the directions cannot be
    // toggled.
    const int action = actionByName(value, r3 + 1);
    if (action < 0) {
        std::printf("[vek] toggle: '%s' unknown (only cross ... r3); off\n", value.c_str());
        return;
    }
    toggleMask_ = actions()[action].bit;
    std::printf("[vek] toggle: %s (key %s, controller %s): one press holds it down, the next lets it go\n",
                actions()[action].name, joined(keyNames_[action], "+").c_str(), padName_[action].c_str());
}

void InputMap::readWalkSwitch() {
    const char* text = platform::envValue("VEK_WALK_STICK");
    if (text == nullptr) return;
    bool taken = false;
    if (const std::optional<double> value = platform::parseWholeDecimal(text)) {
        // Compared as float on purpose: 0.05f is slightly more than the double 0.05, so testing
        // the double would refuse the lower bound itself. NaN fails both comparisons and is
        // refused.
        const float single = float(*value);
        taken = single >= 0.05f && single <= 1.0f;
        if (taken) walkStick_ = single;
    }
    if (!taken) {
        char used[16];
        // Formats the value still in force, since a refused switch leaves walkStick_ as it was.
        std::snprintf(used, sizeof(used), "%.2f", double(walkStick_));
        platform::reportSwitchValue("VEK_WALK_STICK", text, "not a number from 0.05 to 1", used);
    }
    std::printf("[vek] walk: VEK_WALK_STICK=%s -> the keyboard's left stick pushed %.2f of the way while walk is held\n",
                text, double(walkStick_));
}

// Lists the mouse bindings for the summary and records them in boundMouseInputs_. The names must
// stay in the order of the mouse input numbers, as the code less kMouseCodeBase picks the name.
// The default bindings give \"; mouse: MOUSE_LEFT=cross, MOUSE_RIGHT=square\" and a hint on when
// they count.
std::string InputMap::mouseList() {
    static constexpr const char* kMouseNames[] = {"MOUSE_LEFT", "MOUSE_RIGHT", "MOUSE_MIDDLE", "MOUSE_X1",
                                                  "MOUSE_X2",   "WHEEL_UP",    "WHEEL_DOWN"};
    std::string pairs;
    for (int i = 0; i < kActionCount; ++i) {
        for (int code : keys_[i]) {
            if (code < kMouseCodeBase) continue;
            // One bit per input: WHEEL_UP is number 5 and sets 0x20. Bits are only added, never
            // cleared here.
            boundMouseInputs_ |= 1u << (code - kMouseCodeBase);
            if (!pairs.empty()) pairs += ", ";
            pairs += std::string(kMouseNames[code - kMouseCodeBase]) + "=" + actions()[i].name;
        }
    }
    if (pairs.empty()) return {};
    return "; mouse: " + pairs +
           (platform::envStartsWithOne("VEK_MOUSE_LOOK")
                ? " (they count only while the pointer is taken: click in the game window; that click does nothing else)"
                : " (MOUSE LOOK off: they count only while the game window has the focus and the pointer is over it)");
}

// Prints the bindings in force, then each clash. A clash is only reported: both actions keep the
// key or button.
void InputMap::printSummary(int keysAccepted, int padAccepted, const std::string& mouse) const {
    const auto& table = actions();
    std::string keysLine = "[vek] keys:";
    for (int i = 0; i < kActionCount; ++i) keysLine += std::string(" ") + table[i].name + "=" + joined(keyNames_[i], "+");
    std::printf("%s (%d set in the launcher%s)\n", keysLine.c_str(), keysAccepted, mouse.c_str());
    std::string padLine = "[vek] pad:";
    for (int i = 0; i < kPadButtonActions; ++i) padLine += std::string(" ") + table[i].name + "=" + padName_[i];
    std::printf("%s (%d set in the launcher; cross/circle swap %s, right stick inverted x %s y %s)\n", padLine.c_str(),
                padAccepted, onOff(swapCrossCircle_), onOff(invertX_ < 0), onOff(invertY_ < 0));
    for (int i = 0; i < kActionCount; ++i) {
        // Starting at i + 1 names each pair once; a key shared by three actions gives three lines.
        for (int j = i + 1; j < kActionCount; ++j) {
            for (size_t k = 0; k < keys_[i].size(); ++k) {
                if (std::find(keys_[j].begin(), keys_[j].end(), keys_[i][k]) == keys_[j].end()) continue;
                std::printf("[vek] keys: %s does both %s and %s\n", keyNames_[i][k].c_str(), table[i].name,
                            table[j].name);
            }
        }
    }
    for (int i = 0; i < kPadButtonActions; ++i) {
        for (int j = i + 1; j < kPadButtonActions; ++j) {
            // Actions without a button hold -1 and would otherwise be reported as sharing one.
            if (padButton_[i] >= 0 && padButton_[i] == padButton_[j]) {
                std::printf("[vek] pad: %s does both %s and %s\n", padName_[i].c_str(), table[i].name, table[j].name);
            }
        }
    }
}
