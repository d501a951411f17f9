// The free camera on a 32 MB guest: F8 in and out with the camera block given
// back exactly, the neutral pad, the game held still, the dt clamp, and the
// points file.

#include "port/free_camera.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <unistd.h>
#include <vector>

#include "input/pad_state.h"
#include "platform/host_clock.h"
#include "platform/media_published_input.h"
#include "port/game_layout.h"
#include "port/port_clock.h"
#include "tests/support/runtime/guest_harness.h"
#include "tests/support/fifo_wait.h"
#include "tests/support/temp_dir.h"
#include "tests/support/text_files.h"

namespace {

using namespace GameLayout;

int gameMoves = 0;
std::vector<uint32_t> viewCalls;  // a0 of each call of the game's view function
// Does nothing, but its address also serves the last test, which checks that it is still the
// registered function.
void gameSwap(uint8_t*, R5900Context*, PS2Runtime*) {}
void gameMove(uint8_t*, R5900Context*, PS2Runtime*) { ++gameMoves; }
void gameView(uint8_t*, R5900Context* ctx, PS2Runtime*) { viewCalls.push_back(ctx->u32(kRegA0)); }

TEST(CameraPoints, LinesAndValues) {
    std::string value;
    // The key comes back trimmed and in lower case, the value trimmed of spaces and of the
    // carriage return a Windows line ending leaves.
    EXPECT_EQ(FreeCamera::parseIniLine("  Point3 = 10, 20, 30 \r", &value), "point3");
    EXPECT_EQ(value, "10, 20, 30");
    for (const char* none : {"", "   ", "; point1=1,2,3", "# point1=1,2,3", "point1"}) {
        // An empty key marks a line with nothing to use: blank, a comment, or without an equals
        // sign. The value pointer may be left out.
        EXPECT_EQ(FreeCamera::parseIniLine(none), "") << none;
    }
    // Three numbers are the least a point may have; direction and area are then marked as absent
    // rather than filled with defaults.
    const auto point = FreeCamera::parsePoint("10, 20, 30");
    ASSERT_TRUE(point);
    EXPECT_EQ(point->position[2], 30.0f);
    EXPECT_FALSE(point->hasDirection);
    EXPECT_FALSE(point->area);
    // Semicolons separate as well as commas, and the seventh field is read as hexadecimal, so "
    // 08a" is 0x8a.
    const auto full = FreeCamera::parsePoint("1;2;3,0.5,0,-0.5, 08a");
    ASSERT_TRUE(full);
    EXPECT_TRUE(full->hasDirection);
    EXPECT_EQ(full->direction[2], -0.5f);
    EXPECT_EQ(full->area, 0x8au);
    EXPECT_FALSE(FreeCamera::parsePoint("1,2"));
    // "inf" would pass many float parsers, but a point must have finite coordinates.
    EXPECT_FALSE(FreeCamera::parsePoint("1,2,inf"));
    EXPECT_FALSE(FreeCamera::parsePoint("x"));
}

// A stored point reads back whatever its floats: across every binary
// exponent of both signs, the position comes back to the written precision
// (exactly from 16384 up, where three decimals tell neighbouring floats
// apart), with its direction and its area.
TEST(CameraPoints, AStoredPointReadsBackForFloatsOfEverySize) {
    std::vector<float> values = {0.0f, -0.0f, std::numeric_limits<float>::max(), std::numeric_limits<float>::lowest(),
                                 std::numeric_limits<float>::denorm_min(), 1e36f, -3.5e37f, 123.4567f};
    // From 2^-149, the smallest subnormal float, to 2^127, the highest exponent of a finite one.
    for (int exponent = -149; exponent <= 127; ++exponent) {
        for (const float mantissa : {1.0f, 1.5f, 1.9999999f}) {
            const float v = std::ldexp(mantissa, exponent);
            if (std::isfinite(v)) values.insert(values.end(), {v, -v});
        }
    }
    for (const float v : values) {
        const float position[3] = {v, -v, v};
        // The value under test also stands in the direction, so that part of the line meets every
        // size too.
        const float direction[3] = {0.6f, -0.8f, v};
        const std::string text = FreeCamera::formatPoint(position, direction, 0x89);
        const auto back = FreeCamera::parsePoint(text);
        ASSERT_TRUE(back) << text;
        ASSERT_TRUE(back->hasDirection) << text;
        ASSERT_EQ(back->area, 0x89u) << text;
        for (int i = 0; i < 3; ++i) {
            // Three decimals are off by at most 0.0005; the rest of the allowance is for float
            // rounding.
            ASSERT_NEAR(back->position[i], position[i], 0.00051f) << text;
            // At 16384 neighbouring floats are 2^-9 apart, about 0.00195. A rounding error of
            // 0.0005 is less than half of that, so the nearest float is the original one.
            if (std::fabs(v) >= 16384.0f) {
                ASSERT_EQ(back->position[i], position[i]) << text;
            }
        }
        // The direction is written with more decimals than the position, hence the tighter bound.
        ASSERT_NEAR(back->direction[1], -0.8f, 0.0000051f) << text;
        if (std::fabs(v) >= 16384.0f) {
            ASSERT_EQ(back->direction[2], v) << text;
        }
    }
}

// Each test drives the hooks the way the game would, by calling the guest addresses of the buffer
// swap and the camera move, with time and keys fully under its control.
class FreeCameraTest : public vektest::GuestTest {
protected:
    void SetUp() override {
        FreeCamera::resetForTest();
        // Time moves only when a test advances this clock, so the movement in a frame can be
        // computed exactly.
        port_clock::setClock(&clock);
        gameMoves = 0;
        viewCalls.clear();
        setenv("VEK_FREECAM", "1", 1);
        setenv("VEK_CAMERA_POINTS", (folder / "points.ini").c_str(), 1);
        // The game's functions must be registered before setup runs, because setup puts its hooks
        // in front of those it finds.
        guest.registerFunction(kBufferSwap, &gameSwap);
        guest.registerFunction(kCameraMove, &gameMove);
        guest.registerFunction(kCameraView, &gameView);
        ::testing::internal::CaptureStdout();
        FreeCamera::setup(&guest.runtime());
        setupLine = ::testing::internal::GetCapturedStdout();
        // A camera at the origin looking 10 units along +z; a projection with w = 1,
        // screen x = x and screen y = -y.
        uint8_t* block = guest.rdram() + kMainCameraBlock;
        // The filler makes neighbouring bytes differ, so a byte that is not given back shows up in
        // the comparison with original.
        for (uint32_t i = 0; i < kCameraBlockBytes; ++i) block[i] = static_cast<uint8_t>(i * 7 + 1);
        const float eye[3] = {0, 0, 0}, target[3] = {0, 0, 10};
        std::memcpy(block + kCameraEye, eye, 12);
        std::memcpy(block + kCameraTarget, target, 12);
        const float matrix[16] = {1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        std::memcpy(guest.rdram() + kViewProjection, matrix, sizeof(matrix));
        // Copied after eye and target are in place, so it is the complete block as the game left
        // it.
        std::memcpy(original, block, kCameraBlockBytes);
    }
    void TearDown() override {
        // The published keys outlive the fixture; an empty snapshot keeps a key held here from
        // reaching the next test.
        media::publishedInput().publish(media::InputSnapshot{});
        FreeCamera::resetForTest();
        // The clock is a member of the fixture and is about to be destroyed, so the global pointer
        // to it is cleared first.
        port_clock::setClock(nullptr);
        unsetenv("VEK_FREECAM");
        unsetenv("VEK_CAMERA_POINTS");
    }
    // Plays one frame with exactly these keys down and returns what it printed. A key missing from
    // the list is up, so a call without keys serves as the release that has to come between two
    // presses of the same key.
    std::string frame(std::initializer_list<int> keys = {}) {
        media::InputSnapshot snapshot;
        for (int key : keys) snapshot.keysDown.set(key);
        media::publishedInput().publish(snapshot);
        ::testing::internal::CaptureStdout();
        guest.ctx().pc = kBufferSwap;
        // The function is looked up at each call, which reaches the hook that setup installed and
        // not gameSwap directly.
        guest.runtime().lookupGuestFunction(kBufferSwap)(guest.rdram(), &guest.ctx(), &guest.runtime());
        return ::testing::internal::GetCapturedStdout();
    }
    // Plays the game's own camera step. It also has to run before F8 is accepted, as that is how
    // the free camera knows the game is being played.
    void gameCameraRuns() {
        guest.ctx().pc = kCameraMove;
        guest.runtime().lookupGuestFunction(kCameraMove)(guest.rdram(), &guest.ctx(), &guest.runtime());
    }
    // F8 is still down afterwards; the next frame that does not list it releases it.
    std::string enter() {
        gameCameraRuns();
        return frame({media::key::F8});
    }
    vektest::TempDir folder;
    platform::ManualHostClock clock{5'000'000'000};
    std::string setupLine;
    uint8_t original[kCameraBlockBytes];
};

TEST_F(FreeCameraTest, F8InAndOutGivesTheCameraBackExactly) {
    EXPECT_NE(setupLine.find("[vek] free camera ready: F8 in the game (points: "), std::string::npos);
    // The game's camera has not run yet, so F8 is refused.
    EXPECT_NE(frame({media::key::F8}).find("[vek] free camera: not now (only while playing"), std::string::npos);
    frame();
    const std::string on = enter();
    ASSERT_TRUE(FreeCamera::isActive()) << on;
    // The distance is the length from eye (0, 0, 0) to target (0, 0, 10).
    EXPECT_NE(on.find("[vek] free camera: up is +Y, right sign +1, distance 10.00"), std::string::npos) << on;
    ps2_stubs::PadDebugSnapshot pad;
    ps2_stubs::padDebugSnapshot(pad);
    EXPECT_EQ(pad.overrideOn, 1);
    // Pad buttons are active low, so all bits set means that none is pressed.
    EXPECT_EQ(pad.overrideButtons, 0xFFFF);
    EXPECT_EQ(guest.read32(kGameStateWord) & kGameHoldBits, kGameHoldBits);

    // The game's camera move is replaced by the view function with the free camera's eye.
    clock.advance(50'000'000);
    frame({media::key::W, media::key::Right});
    gameCameraRuns();
    EXPECT_EQ(gameMoves, 1);  // the run before entering only
    // The view function still has to run, on the main camera's block, since the replaced move
    // would have led to it.
    EXPECT_EQ(viewCalls, (std::vector<uint32_t>{kMainCameraBlock}));
    float eyeZ;
    std::memcpy(&eyeZ, guest.rdram() + kMainCameraBlock + kCameraEye + 8, 4);
    EXPECT_GT(eyeZ, 0.0f);

    frame();
    EXPECT_NE(frame({media::key::F8}).find("[vek] free camera off: the game's camera is back"), std::string::npos);
    EXPECT_FALSE(FreeCamera::isActive());
    // The eye has moved in the meantime, so the block can match only if it was restored.
    EXPECT_EQ(std::memcmp(guest.rdram() + kMainCameraBlock, original, kCameraBlockBytes), 0);
    ps2_stubs::padDebugSnapshot(pad);
    EXPECT_EQ(pad.overrideOn, 0);
}

TEST_F(FreeCameraTest, AStallMovesTheCameraAsForATenthOfASecond) {
    enter();
    // Three seconds at 10 units per second would move the camera 30 units; the clamp to 0.1 s
    // leaves 1.
    clock.advance(3'000'000'000);
    frame({media::key::W});
    const auto moved = FreeCamera::position();
    EXPECT_NEAR(moved[2], 0.1f * 10.0f, 1e-4f);  // dt 0.1 s, base speed = the look distance
    EXPECT_NEAR(moved[0], 0.0f, 1e-5f);
}

TEST_F(FreeCameraTest, PointsJumpStoreInPlaceAndReadBack) {
    // Covers a good point, a key in mixed case with an unreadable value, a point with too few
    // numbers, and keys that are not points.
    folder.write("points.ini", "; mine\npoint3 = 10, 20, 30\nPoint5=old\npoint4=1,2\nother=1\n");
    enter();
    const auto before = FreeCamera::viewDirection();
    const std::string jumped = frame({media::key::Digit3});
    EXPECT_NE(jumped.find("[vek] camera point 3 jumped: 10.00 20.00 30.00"), std::string::npos) << jumped;
    EXPECT_EQ(FreeCamera::position(), (std::array<float, 3>{10, 20, 30}));
    // point3 has no direction, so the jump changes the position and leaves the view as it was.
    EXPECT_EQ(FreeCamera::viewDirection(), before);
    EXPECT_NE(frame({media::key::Digit4}).find("[vek] camera point 4: cannot read \"1,2\""), std::string::npos);
    EXPECT_NE(frame({media::key::Digit6}).find("[vek] camera point 6: not in "), std::string::npos);

    // The store writes the current area as three hexadecimal digits, which is the ",089" looked
    // for below.
    guest.write32(kAreaHalfword, 0x89);
    frame();
    EXPECT_NE(frame({media::key::LeftControl, media::key::Digit5}).find("[vek] camera point 5 saved: 10.00 20.00 30.00"),
              std::string::npos);
    // Control stays down while the digit is released, so the next frame counts as a second store
    // of the same point.
    frame({media::key::LeftControl});
    frame({media::key::LeftControl, media::key::Digit5});
    const std::string file = vektest::readFile(folder / "points.ini");
    // The old line is matched whatever its case and is replaced under the lower-case key.
    EXPECT_EQ(file.find("Point5"), std::string::npos);
    const size_t line = file.find("point5=10.000,20.000,30.000,");
    ASSERT_NE(line, std::string::npos) << file;
    // Two stores must leave a single line for the point, not one line each.
    EXPECT_EQ(line, file.rfind("point5="));
    EXPECT_LT(line, file.find("point4=1,2"));  // in its place
    EXPECT_NE(file.find(",089\n"), std::string::npos) << file;

    // Read back: position and direction to the written precision.
    clock.advance(100'000'000);
    // Moving and turning together gives a position and a direction that are not round numbers,
    // which tests the written precision.
    frame({media::key::Right, media::key::W});
    const auto direction = FreeCamera::viewDirection();
    frame({media::key::RightControl});
    // The right control key stores just as the left one does. The clock has not moved since, so
    // the camera has not either.
    frame({media::key::RightControl, media::key::Digit7});
    const auto stored = FreeCamera::position();
    clock.advance(100'000'000);
    // Moves away and turns first, so that the jump back cannot succeed by standing still.
    frame({media::key::S, media::key::Left, media::key::Up});
    frame();
    frame({media::key::Digit7});
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(FreeCamera::position()[i], stored[i], 0.0005f);
        EXPECT_NEAR(FreeCamera::viewDirection()[i], direction[i], 0.0001f);
    }
}

TEST_F(FreeCameraTest, StoringNeedsTheFreeCameraAndADamagedFileIsLeftAsItWas) {
    // Compares the whole output, so nothing else may be printed along with the refusal.
    EXPECT_EQ(frame({media::key::LeftControl, media::key::Digit1}),
              "[vek] camera point 1 not saved: press F8 first (free camera)\n");
    // The explicit length keeps the zero bytes in the string: 13 bytes of a valid line, two zeros,
    // "junk" and the literal's closing zero make 20.
    const std::string binary("point1=1,2,3\n\0\0junk", 20);
    folder.write("points.ini", binary);
    enter();
    frame();
    EXPECT_NE(frame({media::key::LeftControl, media::key::Digit2}).find("left as it is"), std::string::npos);
    // One good line is no reason to rewrite the file, as that could lose the bytes that were not
    // understood.
    EXPECT_EQ(vektest::readFile(folder / "points.ini"), binary);
}

// A points file made read-only is left as it is, and the store says why.
TEST_F(FreeCameraTest, AReadOnlyPointsFileIsLeftAsItWas) {
    const std::filesystem::path file = folder.write("points.ini", "point1=1,2,3\n");
    std::filesystem::permissions(file, std::filesystem::perms(0444));
    enter();
    frame();
    EXPECT_EQ(frame({media::key::LeftControl, media::key::Digit2}),
              "[vek] camera point 2 NOT saved: cannot write " + file.string() + " (it is read-only)\n");
    EXPECT_EQ(vektest::readFile(file), "point1=1,2,3\n");
    // On POSIX a new file can be renamed over a read-only one, so both the contents and the mode
    // are checked.
    EXPECT_EQ(std::filesystem::status(file).permissions(), std::filesystem::perms(0444));
}

// A points file that is a FIFO, or larger than any points file, is neither
// waited on nor read: a jump and a store say so and leave it as it is.
TEST_F(FreeCameraTest, APointsFileThatIsNoRegularFileOrTooLargeIsNotRead) {
    const std::filesystem::path file = folder / "points.ini";
    ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    enter();
    std::string jumped, stored;
    // The jump and the store both go through the FIFO, so both run inside the guard against
    // waiting.
    ASSERT_TRUE(vektest::endsWithoutAWriter(file, [&] {
        jumped = frame({media::key::Digit3});
        frame();
        stored = frame({media::key::LeftControl, media::key::Digit2});
    }));
    EXPECT_NE(jumped.find("[vek] camera point 3: " + file.string() + " not read (it is not a regular file)"),
              std::string::npos)
        << jumped;
    EXPECT_NE(stored.find("[vek] camera point 2 NOT saved: " + file.string() +
                          " not read (it is not a regular file), left as it is"),
              std::string::npos)
        << stored;
    // The store must not have put a regular file in the FIFO's place.
    EXPECT_TRUE(std::filesystem::is_fifo(file));

    std::filesystem::remove(file);
    // The size is 13 bytes over the limit, and the first line is a valid point, so reading just
    // the beginning of the file would show as a jump.
    const std::string large = "point3=1,2,3\n" + std::string(FreeCamera::kMaxPointsFileBytes, ';');
    folder.write("points.ini", large);
    frame();
    jumped = frame({media::key::Digit3});
    EXPECT_NE(jumped.find(" not read (it is larger than 1048576 bytes)"), std::string::npos) << jumped;
    // x would be 1 if point3 had been used.
    EXPECT_NE(FreeCamera::position()[0], 1.0f);
    EXPECT_EQ(vektest::readFile(file), large);
}

TEST_F(FreeCameraTest, WithFreecamRunTheGameGoesOn) {
    // The child runs SetUp again in a new process, so the switch set there comes before its first
    // reading.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The switch is read once per process: the check runs in a child.
    EXPECT_EXIT(
        {
            setenv("VEK_FREECAM_RUN", "1", 1);
            enter();
            frame();
            _exit(FreeCamera::isActive() && guest.read32(kGameStateWord) == 0 ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
    enter();
    frame();
    // Guest memory starts at zero, so without the switch the hold bits are the only ones set in
    // the word.
    EXPECT_EQ(guest.read32(kGameStateWord), kGameHoldBits);
}

TEST(FreeCameraSwitch, OnlyExactlyOneSwitchesItOn) {
    for (const char* value : {"1 ", "11", "0", ""}) {
        vektest::GuestHarness guest;
        guest.registerFunction(GameLayout::kBufferSwap, &gameSwap);
        setenv("VEK_FREECAM", value, 1);
        FreeCamera::resetForTest();
        FreeCamera::setup(&guest.runtime());
        // An unchanged swap function means that setup installed nothing, so the game runs without
        // the hook.
        EXPECT_EQ(guest.runtime().lookupGuestFunction(GameLayout::kBufferSwap), &gameSwap) << "'" << value << "'";
    }
    // Taken out again because the environment is shared with the tests that follow in this
    // process.
    unsetenv("VEK_FREECAM");
}

}  // namespace
