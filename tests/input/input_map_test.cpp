// The action map: its switches and their messages, the binding lists, and
// the pad state it makes of the host's gamepad, keys and mouse.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "input/input_hooks.h"
#include "input/input_map.h"
#include "tests/input/input_test_support.h"

namespace {

using vektest::ScopedSwitches;

struct Built {
    InputMap map;
    std::string out;
};

// The switches are set only for the build, so the map must take what it needs from the environment
// there; tests go on using it after the old values are back. Gtest allows one stdout capture at a
// time, so each build ends its own before returning.
Built buildWith(const std::vector<std::pair<const char*, const char*>>& switches) {
    const ScopedSwitches scoped(switches);
    ::testing::internal::CaptureStdout();
    InputMap map = InputMap::buildFromEnvironment();
    return {std::move(map), ::testing::internal::GetCapturedStdout()};
}

// The map prints this text whole when it refuses a function key, so the wording here has to match
// it exactly.
constexpr const char* kFunctionKeyReason =
    "kept for F1 F2 ReShade, F3 drawing dump, F4 F5 quick save, F6 VU1 exact check, F7 wireframe, F8 free camera, "
    "F9 black box, F10 actor list, F11 full screen, F12 engine panel";

// One build of the map: each text in printed has to appear somewhere in the output, and each in
// notPrinted has to be absent. The name becomes part of the gtest name, so it must be unique and
// made of letters and digits.
struct SwitchCase {
    const char* name;
    std::vector<std::pair<const char*, const char*>> switches;
    std::vector<std::string> printed;
    std::vector<std::string> notPrinted;
};

// A refused item leaves the default in force and isn't counted, while NONE is a setting and is. In
// BadItemsNeverAbort, cross, up and down are refused and '=x' isn't understood, so only circle and
// left make up the "2 set in the launcher". The empty piece in "e,,q" is skipped, giving E+Q.
// VEK_WALK_STICK falls back to 0.62 both for "fast" and for 0.01, but takes 1 as 1.00.
const SwitchCase kSwitchCases[] = {
    {"SpaceForCrossAndARefusedF4",
     {{"VEK_KEYS", "cross=space;walk=f4"}},
     {std::string("[vek] keys: walk refused: F4 (") + kFunctionKeyReason + "); kept LEFT_SHIFT\n",
      " cross=SPACE ", " walk=LEFT_SHIFT ", "(1 set in the launcher"},
     {}},
    {"UnknownActionAndAClearedOne",
     {{"VEK_KEYS", "jump=K;square=NONE"}},
     {"[vek] keys: 'jump=K' not understood, ignored\n", " square=NONE ", "(1 set in the launcher"},
     {}},
    {"OneKeyForTwoActions", {{"VEK_KEYS", "r1=e"}}, {"[vek] keys: E does both circle and r1\n"}, {}},
    {"BadItemsNeverAbort",
     {{"VEK_KEYS", " ; cross= ;=x;circle=e,,q;up=999999;down=left_alt;left=WHEEL_UP, MOUSE_X2 "}},
     {"[vek] keys: cross refused: no key; kept MOUSE_LEFT\n", "[vek] keys: '=x' not understood, ignored\n",
      "[vek] keys: up refused: 999999 (unknown); kept 1,UP\n",
      "[vek] keys: down refused: LEFT_ALT (kept for Alt+Enter (full screen)); kept 2,DOWN\n", " circle=E+Q ",
      " left=WHEEL_UP+MOUSE_X2 ", "(2 set in the launcher; mouse: MOUSE_LEFT=cross, MOUSE_RIGHT=square, "
                                  "WHEEL_UP=left, MOUSE_X2=left (MOUSE LOOK off"},
     {}},
    {"SwappedFaceButtonsAreNoConflict",
     {{"VEK_PAD_BUTTONS", "cross=b;circle=a"}},
     {" cross=B circle=A ", "(2 set in the launcher; cross/circle swap off"},
     {"does both"}},
    {"UnknownGamepadButton",
     {{"VEK_PAD_BUTTONS", "cross=Z;triangle;l1 = none"}},
     {"[vek] pad: cross refused: 'Z' unknown; kept A\n", "[vek] pad: 'triangle' not understood, ignored\n",
      " l1=NONE ", "(1 set in the launcher"},
     {}},
    {"SwapAndInverts",
     {{"VEK_PAD_SWAP", "1"}, {"VEK_PAD_INVERT_Y", "1"}},
     {"cross/circle swap on, right stick inverted x off y on)\n"},
     {}},
    {"ToggleWithBlankAndCapital",
     {{"VEK_TOGGLE", "L 1"}},
     {"[vek] toggle: l1 (key LEFT_CONTROL, controller LB): one press holds it down, the next lets it go\n"},
     {}},
    {"UnknownToggle", {{"VEK_TOGGLE", "Start"}}, {"[vek] toggle: 'start' unknown (only cross ... r3); off\n"}, {}},
    {"ToggleOff", {{"VEK_TOGGLE", " OFF "}}, {}, {"toggle"}},
    {"WalkOutOfRange",
     {{"VEK_WALK_STICK", "0.01"}},
     {"[vek] walk: VEK_WALK_STICK=0.01 -> the keyboard's left stick pushed 0.62 of the way while walk is held\n"},
     {}},
    {"WalkNotANumber", {{"VEK_WALK_STICK", "fast"}}, {"VEK_WALK_STICK=fast -> the keyboard's left stick pushed 0.62"}, {}},
    {"WalkInRange", {{"VEK_WALK_STICK", "1"}}, {"VEK_WALK_STICK=1 -> the keyboard's left stick pushed 1.00"}, {}},
    {"MouseLookOnChangesTheMouseNote",
     {{"VEK_MOUSE_LOOK", "1"}},
     {"; mouse: MOUSE_LEFT=cross, MOUSE_RIGHT=square (they count only while the pointer is taken: click in the game "
      "window; that click does nothing else))\n"},
     {}},
};

class InputMapSwitches : public ::testing::TestWithParam<SwitchCase> {};

TEST_P(InputMapSwitches, PrintsWhatIsInForce) {
    const SwitchCase& c = GetParam();
    // Unsets the eight switches first, so that values in the developer's own shell can't change
    // the output. buildWith then sets the case's switches on top and undoes them before this
    // object restores the shell's values.
    const ScopedSwitches clean({{"VEK_KEYS", nullptr},     {"VEK_PAD_BUTTONS", nullptr}, {"VEK_PAD_SWAP", nullptr},
                               {"VEK_PAD_INVERT_X", nullptr}, {"VEK_PAD_INVERT_Y", nullptr}, {"VEK_TOGGLE", nullptr},
                               {"VEK_WALK_STICK", nullptr}, {"VEK_MOUSE_LOOK", nullptr}});
    const std::string out = buildWith(c.switches).out;
    for (const std::string& part : c.printed) EXPECT_NE(out.find(part), std::string::npos) << part << "\n" << out;
    for (const std::string& part : c.notPrinted) EXPECT_EQ(out.find(part), std::string::npos) << part << "\n" << out;
}

INSTANTIATE_TEST_SUITE_P(Cases, InputMapSwitches, ::testing::ValuesIn(kSwitchCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(InputMap, DefaultsAndAcceptedBindings) {
    const Built built = buildWith({{"VEK_KEYS", "cross=space;r1=e"}, {"VEK_PAD_BUTTONS", "cross=b;circle=a"}});
    EXPECT_EQ(built.map.keys(InputMap::cross), std::vector<int>{32});
    EXPECT_EQ(built.map.keys(InputMap::up), (std::vector<int>{'1', 265}));
    EXPECT_EQ(built.map.keyNames(InputMap::up), (std::vector<std::string>{"1", "UP"}));
    EXPECT_EQ(built.map.padButton(InputMap::cross), media::pad::RightFaceRight);
    EXPECT_EQ(built.map.padButton(InputMap::circle), media::pad::RightFaceDown);
    EXPECT_TRUE(built.map.isKeyBound(media::key::Escape));
    EXPECT_FALSE(built.map.isKeyBound(media::key::F4));
    // Only MOUSE_RIGHT is left bound among the mouse inputs.
    EXPECT_EQ(built.map.boundMouseInputs(), 0b10u);
}

TEST(InputMap, BindingListAndSplitting) {
    std::vector<int> codes;
    std::vector<std::string> names;
    std::string refusal;
    // Blanks and case don't matter, and the order is kept. Mouse inputs share the list with keys
    // by having codes from 4096 up, so WHEEL_DOWN is 4102.
    EXPECT_TRUE(InputMap::parseBindingList(" kp_enter , wheel_down,z ", codes, names, refusal));
    EXPECT_EQ(codes, (std::vector<int>{335, 4102, 'Z'}));
    EXPECT_EQ(names, (std::vector<std::string>{"KP_ENTER", "WHEEL_DOWN", "Z"}));
    // NONE succeeds with no codes, so an action can be left unbound on purpose. The empty vector
    // also shows that a parse drops what the last one left there.
    EXPECT_TRUE(InputMap::parseBindingList(" none ", codes, names, refusal));
    EXPECT_TRUE(codes.empty());
    EXPECT_EQ(names, std::vector<std::string>{"NONE"});
    // One bad item refuses the whole list, even though A is valid.
    EXPECT_FALSE(InputMap::parseBindingList("A,RIGHT_SUPER", codes, names, refusal));
    EXPECT_EQ(refusal, "RIGHT_SUPER (the Windows key opens the Start menu)");
    EXPECT_FALSE(InputMap::parseBindingList("CAPS_LOCK", codes, names, refusal));
    EXPECT_EQ(refusal, "CAPS_LOCK (unknown)");

    // An empty text still gives one empty item, and a trailing separator adds one, so callers have
    // to expect empty items.
    EXPECT_EQ(splitString("", ';'), std::vector<std::string>{""});
    EXPECT_EQ(splitString(" a ;\tb;", ';'), (std::vector<std::string>{"a", "b", ""}));
}

// The host as a pad: a frame of 32 bytes with idle sticks, the word all up.
struct PadRead {
    uint16_t word = 0xFFFF;
    // Bytes 4 and 5 are the right stick's x and y, bytes 6 and 7 the left stick's, each with 0x80
    // as its centre.
    uint8_t frame[32] = {0x01, 0x73, 0xFF, 0xFF, 0x80, 0x80, 0x80, 0x80};
};

// Each read starts from a fresh word and idle sticks, so whatever carries over from one call to
// the next, such as a toggle's latch, lives in the map.
PadRead readFrom(InputMap& map, const media::InputSnapshot& host) {
    PadRead read;
    map.readPadFromHost(host, 0, host.isGamepadAvailable(), 0, read.word, read.frame);
    return read;
}

media::InputSnapshot gamepadWith(float lx, float ly, std::initializer_list<int> buttons = {}) {
    media::InputSnapshot host;
    host.gamepad.available = true;
    host.gamepad.axes[0] = lx;
    host.gamepad.axes[1] = ly;
    for (int b : buttons) host.gamepad.down.set(size_t(b));
    return host;
}

TEST(InputMap, GamepadStickGateAndWalk) {
    InputMap map = buildWith({}).map;
    struct StickCase {
        const char* what;
        media::InputSnapshot host;
        uint8_t x, y;
    };
    // At 45 degrees a round stick reaches only 0.707 on each axis; the map stretches that to 1,
    // which gives 127 + 128 = 0xFF.
    const float diagonal = std::sqrt(0.5f);
    media::InputSnapshot walkLeft = vektest::keysHeld({media::key::A, media::key::LeftShift});
    // A and D cancel out, which leaves the gamepad's half push: 0.5 * 127 + 128 = 191.5, stored as
    // 191.
    media::InputSnapshot bothWays = gamepadWith(0.5f, 0.0f);
    bothWays.keysDown.set(media::key::A);
    bothWays.keysDown.set(media::key::D);
    media::InputSnapshot dpadRightWalk = vektest::keysHeld({media::key::Right, media::key::LeftShift});
    // Walking pushes the stick 0.62 of the way: 0.62 * 127 is about 79, so left is 128 - 79 = 49
    // and right is 128 + 79 = 207. W without walk goes to the very end of the range, 0x00.
    const StickCase cases[] = {
        {"45 degrees", gamepadWith(diagonal, diagonal), 0xFF, 0xFF},
        {"straight right", gamepadWith(1.0f, 0.0f), 0xFF, 0x80},
        {"centred", gamepadWith(0.0f, 0.0f), 0x80, 0x80},
        {"half up-left", gamepadWith(-0.5f, -0.5f), 38, 38},  // stretched to -0.707
        {"walk left", walkLeft, 49, 0x80},
        {"walk right on the d-pad", dpadRightWalk, 207, 0x80},
        {"A and D together", bothWays, 191, 0x80},
        {"W alone", vektest::keysHeld({media::key::W}), 0x80, 0x00},
    };
    for (const StickCase& c : cases) {
        const PadRead read = readFrom(map, c.host);
        EXPECT_EQ(read.frame[6], c.x) << c.what;
        EXPECT_EQ(read.frame[7], c.y) << c.what;
    }
}

TEST(InputMap, ButtonsCameraKeysAndTheSwap) {
    InputMap plain = buildWith({}).map;
    InputMap swapped = buildWith({{"VEK_PAD_SWAP", "1"}, {"VEK_PAD_INVERT_X", "1"}}).map;
    const media::InputSnapshot padA = gamepadWith(0, 0, {media::pad::RightFaceDown});
    // A press clears the button's bit: 0x4000 for cross, 0x2000 for circle.
    EXPECT_EQ(readFrom(plain, padA).word, 0xFFFF & ~0x4000);
    EXPECT_EQ(readFrom(swapped, padA).word, 0xFFFF & ~0x2000);
    // The keyboard is not swapped: E is circle either way.
    EXPECT_EQ(readFrom(swapped, vektest::keysHeld({media::key::E})).word, 0xFFFF & ~0x2000);

    media::InputSnapshot rightStick = gamepadWith(0, 0);
    rightStick.gamepad.axes[2] = 1.0f;
    rightStick.gamepad.axes[3] = 1.0f;
    const PadRead inverted = readFrom(swapped, rightStick);
    EXPECT_EQ(inverted.frame[4], 1);     // x inverted: -1 * 127 + 128
    EXPECT_EQ(inverted.frame[5], 0xFF);  // y as it is
    // Camera keys push the right stick fully, never inverted.
    const PadRead camera = readFrom(swapped, vektest::keysHeld({media::key::L, media::key::I}));
    EXPECT_EQ(camera.frame[4], 0xFF);
    EXPECT_EQ(camera.frame[5], 0x00);
    // Without a gamepad the sticks keep what the caller put there.
    EXPECT_EQ(readFrom(plain, media::InputSnapshot{}).frame[4], 0x80);
}

TEST(InputMap, ToggleLatchesOnTheFirstPressAndLetsGoOnTheSecond) {
    InputMap map = buildWith({{"VEK_TOGGLE", "L 1"}}).map;
    const media::InputSnapshot held = vektest::keysHeld({media::key::LeftControl});
    const media::InputSnapshot idle;
    // The latch changes only when the key goes from up to down. Step 1 is the first press still
    // held and step 2 its release, which keeps l1 down; step 3 is the second press and lets go,
    // and step 5 latches again.
    const bool expected[] = {true, true, true, false, false, true};
    const media::InputSnapshot* steps[] = {&held, &held, &idle, &held, &idle, &held};
    for (size_t i = 0; i < std::size(steps); ++i) {
        EXPECT_EQ((readFrom(map, *steps[i]).word & 0x0400) == 0, expected[i]) << "step " << i;
    }
}

bool gRemoteActive = false;

TEST(InputMap, TheRemoteControlStandsInForKeysAndMouse) {
    InputMap map = buildWith({}).map;
    input_hooks::installRemoteControl({[] { return gRemoteActive; }, [](int code) { return code == 4096; }});
    gRemoteActive = true;
    // The keyboard's E is ignored; the remote's MOUSE_LEFT presses cross.
    EXPECT_EQ(readFrom(map, vektest::keysHeld({media::key::E})).word, 0xFFFF & ~0x4000);
    // The callbacks stay installed; reporting inactive is enough for the keyboard to count again.
    gRemoteActive = false;
    EXPECT_EQ(readFrom(map, vektest::keysHeld({media::key::E})).word, 0xFFFF & ~0x2000);
    // The hook outlives this test's map, so it is emptied here; otherwise later tests would still
    // go through these callbacks.
    input_hooks::installRemoteControl({});
}

}  // namespace
