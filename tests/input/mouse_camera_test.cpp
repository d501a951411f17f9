// The mouse camera on a synthetic camera record and projection matrix: the
// direct turn, the measured signs, the yaw's wrap, the pitch range, and the
// right-stick push past the game's dead zone in the game's own cameras.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>

#include "input/input_clock.h"
#include "input/mouse_look.h"
#include "platform/host_clock.h"
#include "tests/input/fake_pointer_window.h"
#include "tests/input/input_test_support.h"
#include "tests/support/runtime/guest_harness.h"

namespace {

constexpr uint32_t kCameraMovePc = 0x268FE0;
constexpr uint32_t kMainCamera = 0x5227B0;

int gGameMoveCalls = 0;
void gameMove(uint8_t*, R5900Context*, PS2Runtime*) { ++gGameMoveCalls; }

class MouseCameraTest : public vektest::GuestTest {
protected:
    void SetUp() override {
        guest.registerFunction(kCameraMovePc, &gameMove);
        const vektest::ScopedSwitches switches({{"VEK_MOUSE_LOOK", "1"}, {"VEK_MOUSE_SPEED", nullptr},
                                                {"VEK_MOUSE_INVERT_Y", nullptr}});
        MouseLook::resetForTesting();
        input_clock::setClock(&clock);
        MouseLook::setup(&guest.runtime());
        gGameMoveCalls = 0;
        window.capture();
        // A flipped projection: screen x = -X / -Z, screen y = -Y / -Z.
        const float matrix[16] = {-1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 0, -1, 0, 0, 0, 0};
        std::memcpy(rdram() + 0x4D2EB0, matrix, sizeof(matrix));
        guest.write32(0x5227B8, 0x4C80C0);
        setCamera(6, 200, 0);
    }
    void TearDown() override {
        input_clock::setClock(nullptr);
        MouseLook::resetForTesting();
    }
    uint8_t* rdram() { return guest.rdram(); }
    uint16_t half(uint32_t address) {
        uint16_t value;
        std::memcpy(&value, rdram() + address, 2);
        return value;
    }
    void setHalf(uint32_t address, uint16_t value) { std::memcpy(rdram() + address, &value, 2); }

    // Camera type, yaw and pitch in game units, with the eye at the origin
    // looking 10 units along the angles' direction.
    void setCamera(uint8_t type, int yaw, int pitch) {
        rdram()[0x522930] = type;
        setHalf(0x4C80E2, uint16_t(yaw));
        setHalf(0x4C80E0, uint16_t(int16_t(pitch)));
        const double y = yaw * 2 * std::numbers::pi / 4096, p = pitch * 2 * std::numbers::pi / 4096;
        const float eyeAndLook[7] = {0, 0, 0, 0, float(-std::sin(y) * std::cos(p) * 10), float(std::sin(p) * 10),
                                     float(-std::cos(y) * std::cos(p) * 10)};
        std::memcpy(rdram() + 0x4C80C0, eyeAndLook, 12);
        std::memcpy(rdram() + 0x4C80D0, eyeAndLook + 4, 12);
    }
    void cameraCall() {
        R5900Context& ctx = guest.ctx();
        ctx.pc = kCameraMovePc;
        ctx.gpr[kRegA0].u64[0] = kMainCamera;
        guest.dispatchOnce();
    }
    // A gap long enough that direct turning starts again.
    void pause() { clock.advance(300'000'000); }

    platform::ManualHostClock clock{10'000'000'000};
    vektest::FakePointerWindow window;
};

TEST_F(MouseCameraTest, DirectTurnMeasuresSignsWrapsYawAndKeepsPitchInRange) {
    ::testing::internal::CaptureStdout();
    window.move(100, 0);
    cameraCall();
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(gGameMoveCalls, 1);
    // 100 px at 0.15 degrees a pixel is 170.7 units; the flipped matrix makes
    // mouse right turn the yaw up.
    EXPECT_EQ(MouseLook::yawSign(), 1);
    EXPECT_EQ(MouseLook::pitchSign(), 1);
    EXPECT_EQ(half(0x4C80E2), 371);
    EXPECT_EQ(half(0x4C80E0), 0);
    EXPECT_NE(out.find("[vek] mouse camera: direct (yaw 0x0000C8, pitch 0x000000), auto-level off; 0.150 degrees per "
                       "pixel, mouse right = yaw +1, mouse up = pitch +1 (measured), pitch kept in -780..200\n"),
              std::string::npos)
        << out;

    // Held angles are written again on a call without movement.
    setHalf(0x4C80E2, 5);
    cameraCall();
    EXPECT_EQ(half(0x4C80E2), 371);

    pause();
    setCamera(6, 4090, 0);
    window.move(float(10 / (0.15 * 4096 / 360)), 0);
    cameraCall();
    EXPECT_EQ(half(0x4C80E2), 4);

    pause();
    setCamera(6, 0, -800);
    window.move(0, 10);  // would lower the pitch further
    cameraCall();
    EXPECT_EQ(int16_t(half(0x4C80E0)), -800);
    window.move(0, -1000);
    cameraCall();
    EXPECT_EQ(int16_t(half(0x4C80E0)), 200);

    // Camera type 10 has its own range and copies of the angles.
    pause();
    setCamera(10, 100, 0);
    window.move(0, -1000);
    cameraCall();
    EXPECT_EQ(int16_t(half(0x4C80E0)), 340);
    EXPECT_EQ(int16_t(half(0x5228AC)), 340);
    EXPECT_EQ(half(0x5228AE), 100);
    EXPECT_EQ(gGameMoveCalls, 6);
}

TEST_F(MouseCameraTest, AFailedMeasurementKeepsTheDefaultSigns) {
    setCamera(6, 200, 0);
    const float wrongLook[3] = {10, 0, 0};  // not where the angles point
    std::memcpy(rdram() + 0x4C80D0, wrongLook, 12);
    ::testing::internal::CaptureStdout();
    window.move(100, 0);
    cameraCall();
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("(not measured (the camera's direction does not match its angles), defaults)"),
              std::string::npos)
        << out;
    EXPECT_EQ(half(0x4C80E2), 29);  // 200 - 170.7
}

TEST_F(MouseCameraTest, TheGamesOwnCameraGetsTheMouseAsTheRightStick) {
    setCamera(3, 0, 0);
    guest.write32(0x4BC8A4, 2);
    rdram()[0x4BBE85 + 2 * 0x1FC] = 40;  // the dead zone of stick record 2
    uint8_t frame[32] = {0x01, 0x73, 0xFF, 0xFF, 0x80, 0x80, 0x80, 0x80};
    MouseLook::mixIntoRightStick(0, frame);  // the first mix only starts the clock

    ::testing::internal::CaptureStdout();
    cameraCall();
    cameraCall();
    clock.advance(16'000'000);
    window.move(50, 0);
    uint8_t other[32] = {0x01, 0x73, 0xFF, 0xFF, 0x80, 0x80, 0x80, 0x80};
    MouseLook::mixIntoRightStick(1, other);
    MouseLook::mixIntoRightStick(0, frame);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out,
              "[vek] mouse camera: camera type 0x03 is the game's own, the mouse works there as the right stick\n"
              "[vek] mouse: the game's stick dead zone is 40 of 127\n");
    // Half of a full target (smoothing), pushed from just past the dead zone:
    // (41 + 0.5 * 86) / 127 of the way.
    EXPECT_EQ(frame[4], 212);
    EXPECT_EQ(frame[5], 0x80);
    EXPECT_EQ(other[4], 0x80);
    EXPECT_EQ(gGameMoveCalls, 2);
}

TEST_F(MouseCameraTest, WhileTheFreeCameraFliesNeitherCameraMoves) {
    MouseLook::setFreeCameraMode(true);
    uint8_t frame[32] = {0x01, 0x73, 0xFF, 0xFF, 0x80, 0x80, 0x80, 0x80};
    MouseLook::mixIntoRightStick(0, frame);
    clock.advance(16'000'000);
    window.move(100, 0);
    cameraCall();
    MouseLook::mixIntoRightStick(0, frame);
    EXPECT_EQ(half(0x4C80E2), 200);
    EXPECT_EQ(frame[4], 0x80);
    float yaw = 0, pitch = 0;
    EXPECT_TRUE(MouseLook::takeFreeCameraDeltas(yaw, pitch));
    EXPECT_GT(yaw, 0.0f);
}

}  // namespace
