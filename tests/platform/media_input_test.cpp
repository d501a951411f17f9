/*
 * Follows input from SDL scancodes to readers on other threads. Input gathers changes, with
 * beginFrame() ending the last frame's presses and movement while held keys and buttons stay down.
 * PublishedInput then carries its snapshots across threads: latest() gives the newest state as it
 * is, while takeLatest() and takeKeyHeld() also give each reader the presses it has not seen yet.
 * That way a tap shorter than a reader's interval between looks is not lost.
 */
#include <SDL.h>
#include <gtest/gtest.h>

#include <thread>

#include "platform/media_input.h"
#include "platform/media_published_input.h"
#include "platform/media_scancode_map.h"

namespace {

using namespace media;

TEST(MediaInput, ScancodesMapToRaylibKeyNumbers) {
    // Letters and digits have their ASCII codes, as A is 65 and 0 is 48. Scancodes without a key
    // number, such as F13 here, give 0.
    const struct {
        SDL_Scancode scancode;
        int key;
    } cases[] = {
        {SDL_SCANCODE_A, 65},          {SDL_SCANCODE_Z, 90},         {SDL_SCANCODE_W, key::W},
        {SDL_SCANCODE_0, 48},          {SDL_SCANCODE_1, 49},         {SDL_SCANCODE_9, 57},
        {SDL_SCANCODE_SPACE, 32},      {SDL_SCANCODE_APOSTROPHE, 39}, {SDL_SCANCODE_GRAVE, 96},
        {SDL_SCANCODE_LEFTBRACKET, 91}, {SDL_SCANCODE_BACKSLASH, 92}, {SDL_SCANCODE_ESCAPE, 256},
        {SDL_SCANCODE_RETURN, 257},    {SDL_SCANCODE_TAB, 258},      {SDL_SCANCODE_BACKSPACE, 259},
        {SDL_SCANCODE_RIGHT, 262},     {SDL_SCANCODE_UP, 265},       {SDL_SCANCODE_PAGEUP, 266},
        {SDL_SCANCODE_END, 269},       {SDL_SCANCODE_CAPSLOCK, 280}, {SDL_SCANCODE_SCROLLLOCK, 281},
        {SDL_SCANCODE_F1, 290},        {SDL_SCANCODE_F4, 293},       {SDL_SCANCODE_F12, 301},
        {SDL_SCANCODE_KP_0, 320},      {SDL_SCANCODE_KP_9, 329},     {SDL_SCANCODE_KP_PERIOD, 330},
        {SDL_SCANCODE_KP_ENTER, 335},  {SDL_SCANCODE_KP_EQUALS, 336}, {SDL_SCANCODE_LSHIFT, 340},
        {SDL_SCANCODE_LCTRL, 341},     {SDL_SCANCODE_LALT, 342},     {SDL_SCANCODE_RCTRL, 345},
        {SDL_SCANCODE_RALT, 346},      {SDL_SCANCODE_RGUI, 347},     {SDL_SCANCODE_APPLICATION, 348},
        {SDL_SCANCODE_NONUSBACKSLASH, 162}, {SDL_SCANCODE_F13, 0},   {SDL_SCANCODE_UNKNOWN, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(keyFromScancode(c.scancode), c.key) << SDL_GetScancodeName(c.scancode);
    }
}

TEST(MediaInput, PressedLastsOneFrameAndCatchesATapWithinAFrame) {
    Input input;
    input.beginFrame();
    input.setKey(key::F11, true);
    input.setKey(key::Space, true);  // tapped: down and up in one frame
    // The press is kept apart from the down state, so the release clears only the latter. Without
    // that, a tap that starts and ends between two snapshots would leave no trace.
    input.setKey(key::Space, false);
    EXPECT_TRUE(input.snapshot().isKeyDown(key::F11));
    EXPECT_TRUE(input.snapshot().wasKeyPressed(key::F11));
    EXPECT_TRUE(input.snapshot().wasKeyPressed(key::Space));
    EXPECT_FALSE(input.snapshot().isKeyDown(key::Space));

    input.beginFrame();
    // The system repeats the down event while a key is held, so only the change from up to down
    // may count as a press.
    input.setKey(key::F11, true);  // still held: not pressed again
    EXPECT_TRUE(input.snapshot().isKeyDown(key::F11));
    EXPECT_FALSE(input.snapshot().wasKeyPressed(key::F11));
    EXPECT_FALSE(input.snapshot().wasKeyPressed(key::Space));

    input.releaseAll();
    EXPECT_FALSE(input.snapshot().isKeyDown(key::F11));

    // Numbers outside the tables are ignored and read as up.
    input.setKey(-1, true);
    input.setKey(kKeyCount, true);
    input.setMouseButton(mouse::kButtonCount, true);
    EXPECT_FALSE(input.snapshot().isKeyDown(-1));
    EXPECT_FALSE(input.snapshot().isKeyDown(kKeyCount));
    EXPECT_FALSE(input.snapshot().isMouseButtonDown(mouse::kButtonCount));
}

TEST(MediaInput, MouseMovementAndWheelAddUpWithinAFrame) {
    Input input;
    input.beginFrame();
    input.addMouseMotion(3, -1);
    input.addMouseMotion(2, -4);
    input.addWheel(0, 1);
    input.addWheel(0, 1);
    input.setMouseButton(mouse::Side, true);
    EXPECT_EQ(input.snapshot().mouseDeltaX, 5);
    EXPECT_EQ(input.snapshot().mouseDeltaY, -5);
    EXPECT_EQ(input.snapshot().wheelY, 2);
    EXPECT_TRUE(input.snapshot().wasMouseButtonPressed(mouse::Side));

    // Movement and wheel are sums for one frame and start again at 0. The button is a state, so it
    // stays down without a new event until a release arrives.
    input.beginFrame();
    EXPECT_EQ(input.snapshot().mouseDeltaX, 0);
    EXPECT_EQ(input.snapshot().wheelY, 0);
    EXPECT_TRUE(input.snapshot().isMouseButtonDown(mouse::Side));
    EXPECT_FALSE(input.snapshot().wasMouseButtonPressed(mouse::Side));
}

TEST(MediaInput, GamepadPressesFollowFromThePreviousFrame) {
    Input input;
    std::bitset<pad::kButtonCount> down;
    std::array<float, pad::kAxisCount> axes{};
    down.set(pad::RightFaceDown);
    axes[pad::LeftX] = -0.5f;
    input.setGamepad(true, "Test Pad", down, axes);
    EXPECT_TRUE(input.snapshot().isGamepadAvailable());
    EXPECT_STREQ(input.snapshot().gamepadName(), "Test Pad");
    EXPECT_TRUE(input.snapshot().wasGamepadButtonPressed(pad::RightFaceDown));
    EXPECT_EQ(input.snapshot().gamepadAxis(pad::LeftX), -0.5f);
    // kAxisCount is one past the last axis and reads as centred.
    EXPECT_EQ(input.snapshot().gamepadAxis(pad::kAxisCount), 0.0f);

    // There is no beginFrame() between these calls: each setGamepad() brings the whole pad state,
    // and a press is a button that is down now but was up in the call before.
    input.setGamepad(true, "Test Pad", down, axes);
    EXPECT_TRUE(input.snapshot().isGamepadButtonDown(pad::RightFaceDown));
    EXPECT_FALSE(input.snapshot().wasGamepadButtonPressed(pad::RightFaceDown));

    // `down` and `axes` still hold the button and the stick at -0.5, so the missing pad must
    // override what is passed with it.
    input.setGamepad(false, "", down, axes);  // pulled out: nothing held
    EXPECT_FALSE(input.snapshot().isGamepadAvailable());
    EXPECT_FALSE(input.snapshot().isGamepadButtonDown(pad::RightFaceDown));
    EXPECT_EQ(input.snapshot().gamepadAxis(pad::LeftX), 0.0f);
    EXPECT_STREQ(input.snapshot().gamepadName(), "");
}

TEST(MediaInput, PublishedSnapshotIsReadFromAnotherThread) {
    PublishedInput board;
    EXPECT_EQ(board.publishCount(), 0u);
    Input input;
    input.setKey(key::Enter, true);
    board.publish(input.snapshot());

    bool seen = false;
    // join() puts the reader's write before the check below, so a plain bool is enough.
    std::thread reader([&] { seen = board.latest().isKeyDown(key::Enter); });
    reader.join();
    EXPECT_TRUE(seen);
    EXPECT_EQ(board.publishCount(), 1u);
}

TEST(MediaInput, APressIsHeldForEachReaderAtItsNextLookThenReleased) {
    PublishedInput board;
    Input input;
    input.beginFrame();
    input.setKey(key::Right, true);  // tapped within one poll
    input.setKey(key::Right, false);
    input.setKey(key::F5, true);
    input.setKey(key::F5, false);
    input.setKey(key::E, true);  // held
    input.setMouseButton(mouse::Left, true);
    input.setMouseButton(mouse::Left, false);
    std::bitset<pad::kButtonCount> padDown;
    padDown.set(pad::RightFaceDown);
    input.setGamepad(true, "Test Pad", padDown, {});
    board.publish(input.snapshot());
    // The pad button is let go in the next poll, before anyone looked.
    input.beginFrame();
    input.setGamepad(true, "Test Pad", {}, {});
    board.publish(input.snapshot());
    // latest() adds no waiting presses: Right is up in the newest snapshot, though no reader has
    // seen its tap yet.
    EXPECT_FALSE(board.latest().isKeyDown(key::Right));

    // Each reader has waiting presses of its own, so what port 0 takes is still there for port 1.
    // The first look shows the taps as down although the newest snapshot has them up; the second
    // shows them released. E is down in both because it is really held.
    for (InputReader pad : {InputReader::padPort0, InputReader::padPort1}) {
        const InputSnapshot first = board.takeLatest(pad);
        EXPECT_TRUE(first.isKeyDown(key::Right));
        EXPECT_TRUE(first.isMouseButtonDown(mouse::Left));
        EXPECT_TRUE(first.isGamepadButtonDown(pad::RightFaceDown));
        EXPECT_TRUE(first.isKeyDown(key::E));
        const InputSnapshot second = board.takeLatest(pad);
        EXPECT_FALSE(second.isKeyDown(key::Right));
        EXPECT_FALSE(second.isMouseButtonDown(mouse::Left));
        EXPECT_FALSE(second.isGamepadButtonDown(pad::RightFaceDown));
        EXPECT_TRUE(second.isKeyDown(key::E));
    }
    // A reader that looks at one key spends that key's press only.
    EXPECT_TRUE(board.takeKeyHeld(InputReader::hotkeys, key::F5));
    EXPECT_FALSE(board.takeKeyHeld(InputReader::hotkeys, key::F5));
    // Taking F5 left this reader's press of Right waiting, while takeLatest() above spent all of a
    // reader's presses at once.
    EXPECT_TRUE(board.takeKeyHeld(InputReader::hotkeys, key::Right));
    EXPECT_FALSE(board.takeKeyHeld(InputReader::hotkeys, key::Right));
    // A held key is read from the state and not used up, so it answers true at every look.
    for (int look = 0; look < 3; ++look) EXPECT_TRUE(board.takeKeyHeld(InputReader::hotkeys, key::E));
    // The hotkeys reader has already spent F5, but this reader had not looked yet.
    EXPECT_TRUE(board.takeKeyHeld(InputReader::blackBox, key::F5));
    EXPECT_FALSE(board.takeKeyHeld(InputReader::hotkeys, kKeyCount));

    // A later poll without the press brings nothing back.
    input.beginFrame();
    // The new snapshot has E down and no new presses, so it must not refill what the readers have
    // already taken.
    board.publish(input.snapshot());
    EXPECT_FALSE(board.takeLatest(InputReader::padPort0).isKeyDown(key::Right));
    EXPECT_FALSE(board.takeKeyHeld(InputReader::blackBox, key::F5));
}

}  // namespace
