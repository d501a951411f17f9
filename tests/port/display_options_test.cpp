/*
 * Checks the display settings taken from environment variables, along with the scene counters that
 * are reported beside them. A setting keeps its first reading for the life of the process, so each
 * case sets its variable in a death-test child before asking DisplayOptions anything. The answer
 * returns through the child's exit code: reportWidescreen packs three answers into it as bits, and
 * expectInChild reduces a whole check to 0 or 1. The parent's environment is not changed by
 * either.
 */
#include "port/display_options.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "gs/renderer_library.h"
#include <unistd.h>

namespace {

// The switch is read once per process, so each row runs in a child process
// that reports the three answers as bits of its exit code.
void reportWidescreen(const char* value) {
    // Null stands for an unset variable, which is a different case from an empty one.
    if (value)
        setenv("VEK_WIDESCREEN", value, 1);
    else
        unsetenv("VEK_WIDESCREEN");
    // The modes build on each other: "2" gives 1 + 2 = 3, and "3" gives 1 + 2 + 4 = 7, since super
    // wide also counts as wide.
    const int code = (DisplayOptions::widescreenEnabled() ? 1 : 0) | (DisplayOptions::widescreenIsWide() ? 2 : 0) |
                     (DisplayOptions::widescreenIsSuperWide() ? 4 : 0);
    // _exit ends the child at once, without running exit handlers or static destructors copied
    // from the test program.
    _exit(code);
}

TEST(DisplayOptionsDeathTest, WidescreenFollowsTheFirstCharacter) {
    // In this style the child starts the test program afresh, so it inherits no setting that the
    // parent has already read.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Row {
        const char* value;
        int bits;
    };
    // Only the first character decides: "21" acts as "2" and "3x" as "3", while "4" and "x1" leave
    // widescreen off.
    const Row rows[] = {
        {nullptr, 0}, {"", 0}, {"0", 0}, {"4", 0}, {"x1", 0},
        {"1", 1},     {"2", 3}, {"3", 7}, {"3x", 7}, {"21", 3},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.value ? row.value : "(unset)");
        // The empty pattern accepts whatever the child prints; the exit code alone is judged.
        EXPECT_EXIT(reportWidescreen(row.value), testing::ExitedWithCode(row.bits), "");
    }
}

}  // namespace

namespace {

// Runs check in a child process with one switch set (or unset); the child
// exits 0 when check holds.
template <typename Check>
void expectInChild(const char* name, const char* value, Check check) {
    // The trace names the variable and value, as the child's exit code tells only that the check
    // failed.
    SCOPED_TRACE(std::string(name) + "=" + (value ? value : "(unset)"));
    EXPECT_EXIT(
        {
            if (value)
                setenv(name, value, 1);
            else
                unsetenv(name);
            _exit(check() ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

TEST(DisplayOptionsDeathTest, FovScaleTakesOneHundredAndOneToOneHundredAndFifty) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Row {
        const char* value;
        float scale;
    };
    // Only a whole number counts: "120xyz" is not 120.
    const Row rows[] = {{nullptr, 1.0f}, {"100", 1.0f}, {"151", 1.0f}, {"abc", 1.0f}, {"-120", 1.0f},
                        {"101", static_cast<float>(100.0 / 101)},  {"150", static_cast<float>(100.0 / 150)},
                        {"120xyz", 1.0f}, {" 130", static_cast<float>(100.0 / 130)}};
    for (const Row& row : rows) {
        expectInChild("VEK_FOV", row.value, [&] {
            // The scale is 100 divided by the setting, so 150 gives about 0.667. Anything outside
            // 101 to 150 gives 1. Exact comparison works because the rows compute their floats by
            // the same division.
            const float first = DisplayOptions::fovScale();
            setenv("VEK_FOV", "110", 1);  // a later change has no effect
            return first == row.scale && DisplayOptions::fovScale() == row.scale;
        });
    }
}

TEST(DisplayOptionsDeathTest, SixtyHertzWritesOneOrTwoOnly) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Row {
        const char* value;
        uint8_t byte;  // the video-mode byte after the site, from 2
    };
    // The byte holds 1 or 2: other numbers (257, 60, -1) leave the game's own.
    const Row rows[] = {{nullptr, 2}, {"0", 2}, {"abc", 2}, {"1", 1}, {"2", 2}, {"257", 2}, {"60", 2}, {"-1", 2}};
    for (const Row& row : rows) {
        expectInChild("VEK_60HZ", row.value, [&] {
            // Just large enough to take in the byte at 0x550982.
            std::vector<uint8_t> rdram(0x560000, 0);
            rdram[0x550982] = 2;
            DisplayOptions::applySixtyHzMode(rdram.data());
            // The row 257 matters because its low byte is 1: a number cut to a byte before its
            // range check would wrongly switch the mode.
            return rdram[0x550982] == row.byte;
        });
    }
}

TEST(DisplayOptionsDeathTest, BufferSwapKeepsTheFieldBitOnlyWithInterlace) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    expectInChild("VEK_INTERLACE", nullptr, [] {
        // Without interlace the argument has no influence: all bits set and none set give the same
        // value.
        return DisplayOptions::bufferSwapValue(0xFFFF) == 0x7900 && DisplayOptions::bufferSwapValue(0) == 0x7900;
    });
    expectInChild("VEK_INTERLACE", "10", [] {
        // 0x7908 is 0x7900 with bit 3 added. 0xFFFF has that bit and 0x7 does not, so bit 3 is the
        // one carried over and the others are dropped.
        return DisplayOptions::bufferSwapValue(0xFFFF) == 0x7908 && DisplayOptions::bufferSwapValue(0x7) == 0x7900;
    });
}

TEST(DisplayOptionsDeathTest, EachModeGivesItsWindowAndGuestConstantsAndCountsScenes) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Row {
        const char* value;
        int width;
        uint32_t projection;
        uint32_t view;
    };
    const Row rows[] = {{nullptr, 640, 0x43600000, 0x3EEEEEEF}, {"0", 640, 0x43600000, 0x3EEEEEEF},
                        {"", 640, 0x43600000, 0x3EEEEEEF},      {"1", 796, 0x43280000, 0x3F1F49F9},
                        {"2x", 1061, 0x42FC0000, 0x3F54629C},   {"3", 1592, 0x42A80000, 0x3F9F49F5}};
    for (const Row& row : rows) {
        expectInChild("VEK_WIDESCREEN", row.value, [&] {
            // The scene total is compared with its value before the calls, while the other
            // counters are expected to start at zero in the new process.
            const uint32_t before = DisplayOptions::gameSceneCount.load();
            // The guest takes the view constant as two 16-bit halves: 0x3EEEEEEF is checked as
            // 0x3EEE and 0xEEEF.
            const bool constants = DisplayOptions::windowWidth() == row.width &&
                                   DisplayOptions::projectionDistanceBits() == row.projection &&
                                   DisplayOptions::viewConstantUpper() == (row.view >> 16) &&
                                   DisplayOptions::viewConstantLower() == (row.view & 0xFFFF);
            // Different numbers of calls tell the counters apart. The four calls raise scenes3d by
            // three, so not every kind enters that total.
            DisplayOptions::countNarrowScene();
            DisplayOptions::countFilmPicture();
            DisplayOptions::countOtherScene();
            DisplayOptions::countOtherScene();
            const GSDisplayFeatures features = DisplayOptions::displayFeatures();
            return constants && features.scenes.scenes3d == before + 3 && features.scenes.scenes43 == 1 &&
                   features.scenes.filmPictures == 1 && features.scenes.otherScenes == 2 &&
                   features.widescreenEnabled == (row.width != 640);
        });
    }
}

}  // namespace
