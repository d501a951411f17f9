// The mouse look on the main thread: its speed setting, the capture and
// release of the pointer, the clicks and wheel notches as timed presses, and
// where the movement goes.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "input/input_clock.h"
#include "input/mouse_look.h"
#include "platform/host_clock.h"
#include "tests/input/fake_pointer_window.h"
#include "tests/input/input_test_support.h"

namespace {

using MouseLook::mouseInputActive;

// Numbers are rounded and limited to 1 to 10: 7.5 gives 8, 3.49 gives 3, 0 gives 1 and 12 gives
// 10, the last two with a refusal text. Text that is not wholly a finite number, such as 7x or
// inf, falls back to 5 with another refusal. An empty or unset switch gives 5 silently.
TEST(MouseLookSettings, SpeedFromItsSwitch) {
    const struct {
        const char* text;
        int speed;
        const char* refusal;
    } cases[] = {{"7.5", 8, nullptr},
                 {"0", 1, "outside 1 to 10"},
                 {"abc", 5, "not a number from 1 to 10"},
                 {"7x", 5, "not a number from 1 to 10"},
                 {"", 5, nullptr},
                 {nullptr, 5, nullptr},
                 {"12", 10, "outside 1 to 10"},
                 {"3.49", 3, nullptr},
                 {"inf", 5, "not a number from 1 to 10"}};
    for (const auto& c : cases) {
        const char* label = c.text ? c.text : "unset";
        EXPECT_EQ(MouseLook::speedFromText(c.text), c.speed) << label;
        const char* refusal = MouseLook::speedRefusal(c.text);
        EXPECT_EQ(std::string(refusal ? refusal : "-"), std::string(c.refusal ? c.refusal : "-")) << label;
    }

    // setup() takes its settings from these switches, so they have to be in place before it runs.
    const vektest::ScopedSwitches switches({{"VEK_MOUSE_LOOK", "1"}, {"VEK_MOUSE_SPEED", "6"}});
    MouseLook::resetForTesting();
    ::testing::internal::CaptureStdout();
    MouseLook::setup(nullptr);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "[vek] mouse look: on, speed 6, invert off (click in the game window to turn the camera with the "
              "mouse; Alt gives the pointer back)\n");
    // Speed 6 turns 0.195 degrees per pixel, against 0.15 at the default speed 5, which the free
    // camera test uses.
    EXPECT_NEAR(MouseLook::settings().degreesPerPixel, 0.195, 1e-12);
    EXPECT_NEAR(MouseLook::settings().stickSensitivity, 0.00135, 1e-12);
}

// A simulated clock for the press timings, and a fresh mouse look.
class MouseLookTest : public ::testing::Test {
protected:
    // The switches last only for this call, so setup() has to run inside it. The capture begun
    // here stays on until TearDown ends it, which is why each test of this fixture calls start()
    // first.
    void start(bool mouseLook) {
        const vektest::ScopedSwitches switches({{"VEK_MOUSE_LOOK", mouseLook ? "1" : "0"},
                                                {"VEK_MOUSE_SPEED", nullptr}, {"VEK_MOUSE_INVERT_Y", nullptr},
                                                {"VEK_FULLSCREEN", nullptr}});
        MouseLook::resetForTesting();
        input_clock::setClock(&clock);
        ::testing::internal::CaptureStdout();
        MouseLook::setup(nullptr);
        printed();  // the settings line
        window.frame.cursorOnWindow = true;
    }
    void TearDown() override {
        const std::string out = ::testing::internal::GetCapturedStdout();
        if (HasFailure()) std::printf("%s", out.c_str());
        // The clock is a member of the fixture, so the input code has to let go of it before the
        // fixture is destroyed.
        input_clock::setClock(nullptr);
        MouseLook::resetForTesting();
    }
    // Ends the capture and starts a new one at once, so each call returns just the text printed
    // since the call before.
    std::string printed() {
        std::string out = ::testing::internal::GetCapturedStdout();
        ::testing::internal::CaptureStdout();
        return out;
    }
    void advanceMs(int64_t ms) { clock.advance(ms * 1'000'000); }

    platform::ManualHostClock clock{5'000'000'000};
    vektest::FakePointerWindow window;
};

// The process's map binds WHEEL_UP (to l2) and WHEEL_DOWN.
TEST_F(MouseLookTest, TheWheelGivesOnePressEvery140ms) {
    start(false);
    std::vector<int> pressStarts;
    bool before = false;
    for (int t = 0; t < 1000; t += 10) {
        window.frame.wheelY = 1.0f;
        window.turn();
        const bool now = mouseInputActive(MouseLook::kWheelUp);
        // Only the change from up to down is recorded, so two presses with no released poll
        // between them would count as one. One hundred notches arrive within the second and eight
        // presses start, the last at 7 * 140 = 980 ms.
        if (now && !before) pressStarts.push_back(t);
        before = now;
        advanceMs(10);
    }
    EXPECT_EQ(pressStarts, (std::vector<int>{0, 140, 280, 420, 560, 700, 840, 980}));
    EXPECT_FALSE(mouseInputActive(MouseLook::kWheelDown));
    EXPECT_NE(printed().find("[vek] mouse: first WHEEL_UP press passed to the game\n"), std::string::npos);
}

TEST_F(MouseLookTest, AtMostTwoNotchesWait) {
    start(false);
    std::vector<int> pressStarts;
    bool before = false;
    for (int t = 0; t < 800; t += 10) {
        window.frame.wheelY = t < 50 ? -3.0f : 0.0f;  // five frames of wheel, whatever the amount
        window.turn();
        const bool now = mouseInputActive(MouseLook::kWheelDown);
        if (now && !before) pressStarts.push_back(t);
        before = now;
        advanceMs(10);
    }
    // Five notches arrive at 0 to 40 ms. The first is pressed at once, two wait for 140 and 280
    // ms, and the last two are lost. The loop runs on to 800 ms to show that no press follows at
    // 420.
    EXPECT_EQ(pressStarts, (std::vector<int>{0, 140, 280}));
}

TEST_F(MouseLookTest, TheClickThatTakesThePointerIsNotPassedOn) {
    start(true);
    window.pressMouse(media::mouse::Left);
    window.turn();
    EXPECT_TRUE(MouseLook::isCaptured());
    EXPECT_TRUE(window.cursorHidden);
    // Escape is bound (to start), so only Alt frees the pointer.
    EXPECT_EQ(printed(), "[vek] mouse: captured (Alt frees it); the click that took it is not passed to the game\n");
    // The button stays down for 200 ms, longer than a timed press, to show that the whole hold is
    // swallowed and not just its first poll.
    for (int i = 0; i < 5; ++i) {
        EXPECT_FALSE(mouseInputActive(MouseLook::kMouseLeft)) << i;
        advanceMs(40);
        window.turn();
    }
    window.releaseMouse(media::mouse::Left);
    window.turn();
    advanceMs(100);
    window.pressMouse(media::mouse::Left);
    window.turn();
    EXPECT_TRUE(mouseInputActive(MouseLook::kMouseLeft));
    EXPECT_EQ(printed(), "[vek] mouse: first MOUSE_LEFT press passed to the game\n");
    // Released at once, the click still lasts 50 ms.
    window.releaseMouse(media::mouse::Left);
    window.turn();
    // No turn() runs between these checks: mouseInputActive looks at the clock when it is asked,
    // and finds the press still down at 49 ms and up at 50.
    advanceMs(49);
    EXPECT_TRUE(mouseInputActive(MouseLook::kMouseLeft));
    advanceMs(1);
    EXPECT_FALSE(mouseInputActive(MouseLook::kMouseLeft));

    window.pressKey(media::key::Escape);
    window.turn();
    EXPECT_TRUE(MouseLook::isCaptured());
    window.pressKey(media::key::RightAlt);
    window.turn();
    EXPECT_FALSE(MouseLook::isCaptured());
    EXPECT_FALSE(window.cursorHidden);
    EXPECT_EQ(printed(), "[vek] mouse: released (Alt), click in the game to take it again\n");
}

TEST_F(MouseLookTest, WithoutMouseLookTheClickThatBringsTheWindowForwardIsNotPassedOn) {
    start(false);
    window.focused = false;
    // A poll without focus comes first, so that the next one sees the focus return together with
    // the click.
    window.turn();
    window.focused = true;
    window.pressMouse(media::mouse::Left);
    window.turn();
    EXPECT_FALSE(MouseLook::isCaptured());
    EXPECT_FALSE(mouseInputActive(MouseLook::kMouseLeft));
    window.releaseMouse(media::mouse::Left);
    window.turn();
    advanceMs(200);
    window.pressMouse(media::mouse::Left);
    window.turn();
    EXPECT_TRUE(mouseInputActive(MouseLook::kMouseLeft));
    // The pointer leaving the window lets go of everything.
    window.frame.cursorOnWindow = false;
    window.turn();
    EXPECT_FALSE(mouseInputActive(MouseLook::kMouseLeft));
}

TEST_F(MouseLookTest, AClickWithinOnePollIsReadOnceByEachPortHoweverLate) {
    start(false);
    window.turn();
    advanceMs(200);  // past the initial hold
    window.frame.mousePressed.set(media::mouse::Left);  // down and up before the poll ended
    window.turn();
    EXPECT_NE(printed().find("[vek] mouse: first MOUSE_LEFT press passed to the game\n"), std::string::npos);
    window.turn();
    advanceMs(500);  // the pad reads come late: the click's 50 ms are over
    EXPECT_FALSE(mouseInputActive(MouseLook::kMouseLeft));
    // Each port has its own record of the click: its first read takes it and the next returns 0,
    // and what port 0 takes is still there for port 1. The result is a mask with one bit per
    // input.
    EXPECT_EQ(MouseLook::takeMouseInputs(0), 1u << MouseLook::kMouseLeft);
    EXPECT_EQ(MouseLook::takeMouseInputs(0), 0u);
    EXPECT_EQ(MouseLook::takeMouseInputs(1), 1u << MouseLook::kMouseLeft);
    EXPECT_EQ(MouseLook::takeMouseInputs(1), 0u);

    // A held button reads as held at every read.
    window.pressMouse(media::mouse::Right);
    window.turn();
    window.turn();
    for (int read = 0; read < 3; ++read) EXPECT_EQ(MouseLook::takeMouseInputs(0), 1u << MouseLook::kMouseRight);
}

TEST_F(MouseLookTest, MovementGoesToTheFreeCameraWhileItFlies) {
    start(true);
    MouseLook::setFreeCameraMode(true);
    window.pressMouse(media::mouse::Right);
    window.move(500, 500);  // the capturing frame and the next one are dropped
    window.releaseMouse(media::mouse::Right);
    window.move(500, 500);
    float yaw = 1, pitch = 1;
    EXPECT_FALSE(MouseLook::takeFreeCameraDeltas(yaw, pitch));
    EXPECT_EQ(yaw, 0.0f);
    window.move(10, -4);
    // A move with a value that is not finite is dropped whole: had its 3 been counted, the pitch
    // would be -1 pixel and not -4.
    window.move(std::numeric_limits<float>::quiet_NaN(), 3);
    window.move(std::numeric_limits<float>::infinity(), 0);
    ASSERT_TRUE(MouseLook::takeFreeCameraDeltas(yaw, pitch));
    const double radiansPerPixel = 0.15 * std::numbers::pi / 180.0;
    EXPECT_NEAR(yaw, 10 * radiansPerPixel, 1e-6);
    EXPECT_NEAR(pitch, -4 * radiansPerPixel, 1e-6);
    // The sums stop at 4000 pixels.
    for (int i = 0; i < 5; ++i) window.move(1000, 0);
    ASSERT_TRUE(MouseLook::takeFreeCameraDeltas(yaw, pitch));
    EXPECT_NEAR(yaw, 4000 * radiansPerPixel, 1e-5);
    // Losing the focus frees the pointer and drops what was gathered.
    window.move(30, 0);
    window.focused = false;
    window.turn();
    EXPECT_FALSE(MouseLook::isCaptured());
    EXPECT_FALSE(MouseLook::takeFreeCameraDeltas(yaw, pitch));
    EXPECT_NE(printed().find("[vek] mouse: released (focus lost)\n"), std::string::npos);
}

}  // namespace
