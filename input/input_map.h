#pragma once
// InputMap: the host's keyboard, mouse buttons, wheel and first gamepad as a
// PS2 pad. 25 actions (the 16 pad buttons, four directions of movement, walk
// and four of the camera), each with its input codes, one gamepad button for
// each pad button, and the options; built-in defaults, changed by the
// VEK_KEYS, VEK_PAD_BUTTONS, VEK_PAD_SWAP, VEK_PAD_INVERT_X/Y, VEK_TOGGLE and
// VEK_WALK_STICK switches.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace media {
struct InputSnapshot;
}

// Cuts at every separator and trims each item; "" gives one empty item and
// a trailing separator an empty last one.
std::vector<std::string> splitString(std::string_view text, char separator);
// Without leading and trailing blanks, tabs, carriage returns and line feeds.
std::string trimBlanks(std::string_view text);

class InputMap {
public:
    static constexpr int kActionCount = 25;
    static constexpr int kPadButtonActions = 16;
    // Input codes: a key code below 4096, or 4096 + mouse input index (0-6).
    static constexpr int kMouseCodeBase = 4096;
    enum Action {
        cross, circle, square, triangle, l1, r1, l2, r2, l3, r3, start, select, up, down, left, right,
        move_up, move_down, move_left, move_right, walk, camera_up, camera_down, camera_left, camera_right
    };

    struct ActionInfo {
        const char* name;
        uint16_t bit;  // the pad button word's bit; 0 for the other actions
        const char* defaultKeys;
        const char* defaultPad;  // null for the other actions
    };
    static const std::array<ActionInfo, kActionCount>& actions();

    // The process's map, built from the switches on the first call (which
    // prints its lines); safe when two threads race for it.
    static InputMap& get();
    // A map built now from the switches, printing its lines.
    static InputMap buildFromEnvironment();

    bool isKeyBound(int code) const;
    uint32_t boundMouseInputs() const { return boundMouseInputs_; }

    // Presses the mapped buttons in word (active low) and writes stick bytes
    // 4-7 of the 32-byte frame from the gamepad (when available), the keys,
    // the mouse inputs held for this read (bit i: mouse input i) and, while
    // it is active, the remote control.
    void readPadFromHost(const media::InputSnapshot& host, uint32_t mouseInputs, bool gamepadAvailable, int gamepad,
                         uint16_t& word, uint8_t* frame);

    // Parses "E", "1,UP", "NONE"... into codes and upper-case names; false
    // with the refusal text for a reserved or unknown name, or no key at all.
    static bool parseBindingList(std::string_view text, std::vector<int>& codes, std::vector<std::string>& names,
                                 std::string& refusal);
    // The raylib gamepad button of a name ("A", "DPAD_UP"...), -1 when unknown.
    static int gamepadButtonByName(std::string_view upperName);

    const std::vector<int>& keys(int action) const { return keys_[action]; }
    const std::vector<std::string>& keyNames(int action) const { return keyNames_[action]; }
    int padButton(int action) const { return padButton_[action]; }
    const std::string& padName(int action) const { return padName_[action]; }
    bool swapCrossCircle() const { return swapCrossCircle_; }
    float invertX() const { return invertX_; }
    float invertY() const { return invertY_; }
    uint16_t toggleMask() const { return toggleMask_; }
    float walkStick() const { return walkStick_; }

private:
    InputMap() = default;
    void build();
    void readKeySwitch(int& accepted);
    void readPadSwitch(int& accepted);
    void readToggleSwitch();
    void readWalkSwitch();
    std::string mouseList();
    void printSummary(int keysAccepted, int padAccepted, const std::string& mouse) const;
    bool actionHeld(const media::InputSnapshot& host, uint32_t mouseInputs, int action, bool remote) const;

    std::array<std::vector<int>, kActionCount> keys_;
    std::array<std::vector<std::string>, kActionCount> keyNames_;
    std::array<int, kPadButtonActions> padButton_{};
    std::array<std::string, kPadButtonActions> padName_;
    bool swapCrossCircle_ = false;
    float invertX_ = 1.0f;
    float invertY_ = 1.0f;
    uint32_t boundMouseInputs_ = 0;
    uint16_t toggleMask_ = 0;
    float walkStick_ = 0.62f;
    // Game thread only (readPadFromHost).
    bool toggleWasPressed_ = false;
    bool toggleLatched_ = false;
};
