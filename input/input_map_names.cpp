// The names a binding may use: keys, mouse inputs and gamepad buttons, and
// the parser of a binding list.

#include <algorithm>
#include <cctype>

#include "input/input_map.h"
#include "platform/media_input_codes.h"

namespace {

// One row of a name table. Names are matched exactly, so a row must be in upper case, as the
// parser raises its text before searching. A code must not be negative, because lookUp returns -1
// for a miss.
struct NamedCode {
    std::string_view name;
    int code;
};

// The key names (GLFW's without their prefix), with GLFW's codes.
constexpr NamedCode kKeyNames[] = {
    {"SPACE", 32}, {"ESCAPE", 256}, {"ENTER", 257}, {"TAB", 258}, {"BACKSPACE", 259}, {"INSERT", 260},
    {"DELETE", 261}, {"RIGHT", 262}, {"LEFT", 263}, {"DOWN", 264}, {"UP", 265}, {"PAGE_UP", 266},
    {"PAGE_DOWN", 267}, {"HOME", 268}, {"END", 269}, {"SCROLL_LOCK", 281},
    {"F1", 290}, {"F2", 291}, {"F3", 292}, {"F4", 293}, {"F5", 294}, {"F6", 295}, {"F7", 296}, {"F8", 297},
    {"F9", 298}, {"F10", 299}, {"F11", 300}, {"F12", 301},
    {"LEFT_SHIFT", 340}, {"LEFT_CONTROL", 341}, {"LEFT_ALT", 342}, {"LEFT_SUPER", 343}, {"RIGHT_SHIFT", 344},
    {"RIGHT_CONTROL", 345}, {"RIGHT_ALT", 346}, {"RIGHT_SUPER", 347}, {"MENU", 348},
    {"APOSTROPHE", 39}, {"COMMA", 44}, {"MINUS", 45}, {"PERIOD", 46}, {"SLASH", 47}, {"SEMICOLON", 59},
    {"EQUAL", 61}, {"LEFT_BRACKET", 91}, {"BACKSLASH", 92}, {"RIGHT_BRACKET", 93}, {"GRAVE", 96},
    {"WORLD_2", 162},
    {"KP_0", 320}, {"KP_1", 321}, {"KP_2", 322}, {"KP_3", 323}, {"KP_4", 324}, {"KP_5", 325}, {"KP_6", 326},
    {"KP_7", 327}, {"KP_8", 328}, {"KP_9", 329},
    {"0", 48}, {"1", 49}, {"2", 50}, {"3", 51}, {"4", 52}, {"5", 53}, {"6", 54}, {"7", 55}, {"8", 56}, {"9", 57},
    {"KP_DECIMAL", 330}, {"KP_DIVIDE", 331}, {"KP_MULTIPLY", 332}, {"KP_SUBTRACT", 333}, {"KP_ADD", 334},
    {"KP_ENTER", 335}, {"KP_EQUAL", 336},
};
// Stops the build when a row is added or lost without changing the count. It checks neither the
// codes nor repeated names; of two equal names lookUp would find the first.
static_assert(std::size(kKeyNames) == 76);

// Each code is InputMap::kMouseCodeBase plus the mouse input index: WHEEL_UP is 4096 + 5, which
// actionHeld tests as bit 5 of mouseInputs. A new base would need new numbers here.
constexpr NamedCode kMouseNames[] = {
    {"MOUSE_LEFT", 4096}, {"MOUSE_RIGHT", 4097}, {"MOUSE_MIDDLE", 4098}, {"MOUSE_X1", 4099},
    {"MOUSE_X2", 4100},   {"WHEEL_UP", 4101},    {"WHEEL_DOWN", 4102},
};

// Searched only by gamepadButtonByName, so "A" here is a gamepad button, while "A" in a binding
// list is the key with code 65.
constexpr NamedCode kGamepadNames[] = {
    {"A", media::pad::RightFaceDown},     {"B", media::pad::RightFaceRight},
    {"X", media::pad::RightFaceLeft},     {"Y", media::pad::RightFaceUp},
    {"LB", media::pad::LeftTrigger1},     {"RB", media::pad::RightTrigger1},
    {"LT", media::pad::LeftTrigger2},     {"RT", media::pad::RightTrigger2},
    {"LS", media::pad::LeftThumb},        {"RS", media::pad::RightThumb},
    {"START", media::pad::MiddleRight},   {"BACK", media::pad::MiddleLeft},
    {"DPAD_UP", media::pad::LeftFaceUp},  {"DPAD_DOWN", media::pad::LeftFaceDown},
    {"DPAD_LEFT", media::pad::LeftFaceLeft}, {"DPAD_RIGHT", media::pad::LeftFaceRight},
};

// Null means the code is free to bind. The text goes in brackets after the refused name in
// parseBindingList's refusal.
const char* reservedReason(int code) {
    if (code >= media::key::F1 && code <= media::key::F12) {
        return "kept for F1 F2 ReShade, F3 drawing dump, F4 F5 quick save, F6 VU1 exact check, F7 wireframe, "
               "F8 free camera, F9 black box, F10 actor list, F11 full screen, F12 engine panel";
    }
    if (code == media::key::LeftAlt || code == media::key::RightAlt) return "kept for Alt+Enter (full screen)";
    if (code == media::key::LeftSuper || code == media::key::RightSuper) {
        return "the Windows key opens the Start menu";
    }
    return nullptr;
}

std::string upperCase(std::string_view text) {
    std::string out(text);
    // The cast is needed because std::toupper is undefined for a negative char, which a byte above
    // 127 can be.
    for (char& c : out) c = char(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

int lookUp(std::string_view name, const NamedCode* begin, const NamedCode* end) {
    const NamedCode* found = std::find_if(begin, end, [&](const NamedCode& entry) { return entry.name == name; });
    return found != end ? found->code : -1;
}

// The code of one upper-case name, -1 when it names nothing.
int inputCode(const std::string& name) {
    // Letters and digits are their own ASCII codes, as in GLFW: "E" gives 69. The letters have no
    // rows in kKeyNames, so this is their only way in.
    if (name.size() == 1 && ((name[0] >= '0' && name[0] <= '9') || (name[0] >= 'A' && name[0] <= 'Z'))) {
        return name[0];
    }
    const int mouse = lookUp(name, std::begin(kMouseNames), std::end(kMouseNames));
    if (mouse >= 0) return mouse;
    return lookUp(name, std::begin(kKeyNames), std::end(kKeyNames));
}

}  // namespace

std::string trimBlanks(std::string_view text) {
    constexpr std::string_view kBlanks = " \t\r\n";
    const size_t first = text.find_first_not_of(kBlanks);
    // Empty or all-blank text must leave here, before the length is worked out from two positions
    // that do not exist.
    if (first == std::string_view::npos) return {};
    const size_t last = text.find_last_not_of(kBlanks);
    return std::string(text.substr(first, last - first + 1));
}

std::vector<std::string> splitString(std::string_view text, char separator) {
    std::vector<std::string> pieces;
    size_t start = 0;
    for (;;) {
        const size_t at = text.find(separator, start);
        if (at == std::string_view::npos) {
            // The rest after the last separator is pushed even when empty, so the result has at
            // least one item: "A,,B" gives "A", "" and "B".
            pieces.push_back(trimBlanks(text.substr(start)));
            return pieces;
        }
        pieces.push_back(trimBlanks(text.substr(start, at - start)));
        start = at + 1;
    }
}

// Both lists are emptied first. After a refusal they may still hold the items before the refused
// one, so use them only when the result is true.
bool InputMap::parseBindingList(std::string_view text, std::vector<int>& codes, std::vector<std::string>& names,
                                std::string& refusal) {
    codes.clear();
    names.clear();
    const std::string upper = upperCase(trimBlanks(text));
    // Only the whole text may be NONE: it succeeds with no codes, which the check at the end would
    // refuse. In "NONE,E" it is an unknown name.
    if (upper == "NONE") {
        names.push_back("NONE");
        return true;
    }
    for (const std::string& piece : splitString(upper, ',')) {
        // Stray commas are tolerated: "E,,UP," gives the codes 69 and 265. Text of nothing but
        // commas ends as "no key".
        if (piece.empty()) continue;
        const int code = inputCode(piece);
        if (code < 0) {
            refusal = piece + " (unknown)";
            return false;
        }
        if (const char* reason = reservedReason(code)) {
            refusal = piece + " (" + reason + ")";
            return false;
        }
        codes.push_back(code);
        names.push_back(piece);
    }
    if (codes.empty()) {
        refusal = "no key";
        return false;
    }
    return true;
}

// The name must already be in upper case; "a" gives -1.
int InputMap::gamepadButtonByName(std::string_view upperName) {
    return lookUp(upperName, std::begin(kGamepadNames), std::end(kGamepadNames));
}
