/*
 * Checks how numbered output files get their names. One function reads the number out of a file
 * name, a second uses it to find the highest number in a folder, and createNumbered counts on from
 * there until a name can be created. The tests use real folders, with a FIFO and a link among the
 * taken names.
 */
#include "platform/numbered_file.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "tests/support/temp_dir.h"
#include "tests/support/text_files.h"

namespace {

TEST(NumberedFile, ANameIsOfTheSeriesOnlyWithItsStemDigitsAndSuffix) {
    // Zero stands for a name outside the series, which is why shot_00.png gives 0 too. Nine digits
    // are read, while ten are refused even where the value would fit: 1234567890 is below the
    // uint32_t limit.
    const struct {
        const char* name;
        uint32_t number;
    } cases[] = {
        {"shot_01.png", 1},   {"shot_7.png", 7},     {"shot_123456789.png", 123456789},
        {"shot_.png", 0},     {"shot_1a.png", 0},    {"shot_01.png.bak", 0},
        {"shot_01.vram", 0},  {"shots_01.png", 0},   {"shot_1234567890.png", 0},
        {"xshot_01.png", 0},  {"shot_-1.png", 0},    {"shot_00.png", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::numberInSeries(c.name, "shot_", ".png"), c.number) << c.name;
}

// The next name goes above the highest of the series in the folder, and one
// taken in between (by another program, or a FIFO or link put there) is
// stepped over, never opened.
TEST(NumberedFile, TheNextNameGoesAboveTheHighestAndStepsOverTakenOnes) {
    const vektest::TempDir dir;
    dir.write("shot_03.png", "three");
    dir.write("shot_05.png", "five");
    dir.write("other_90.png", "not of the series");
    const auto numberOf = [](std::string_view name) { return platform::numberInSeries(name, "shot_", ".png"); };
    const uint32_t highest = platform::highestNumberIn(dir.path(), numberOf);
    EXPECT_EQ(highest, 5u);
    // A folder that does not exist counts as an empty series.
    EXPECT_EQ(platform::highestNumberIn(dir / "missing", numberOf), 0u);

    ASSERT_EQ(::mkfifo((dir / "shot_06.png").c_str(), 0600), 0);
    ASSERT_EQ(::symlink((dir / "shot_03.png").c_str(), (dir / "shot_07.png").c_str()), 0);
    const auto nameFor = [&](uint32_t n) { return (dir / ("shot_0" + std::to_string(n) + ".png")).string(); };
    std::string why;
    // The search starts at 5 + 1: 6 is the FIFO, 7 the link, so 8 is the first free name.
    platform::NumberedOutput out = platform::createNumbered(nameFor, highest, &why);
    ASSERT_TRUE(out.file.isOpen()) << why;
    EXPECT_EQ(out.number, 8u);
    EXPECT_EQ(out.path, nameFor(8));
    EXPECT_TRUE(out.file.write("eight"));
    EXPECT_TRUE(out.file.close());
    // The link shot_07.png points at this file, so a write that followed it would have replaced
    // "three".
    EXPECT_EQ(vektest::readFile(dir / "shot_03.png"), "three");
    EXPECT_EQ(vektest::readFile(dir / "shot_08.png"), "eight");
}

TEST(NumberedFile, ARefusalOtherThanATakenNameEndsTheSearchWithItsReason) {
    const vektest::TempDir dir;
    // The parent folder is missing, so no number can succeed and the search has to stop at its
    // first try, 4 + 1 = 5.
    const auto nameFor = [&](uint32_t n) { return (dir / "missing" / ("shot_" + std::to_string(n))).string(); };
    std::string why;
    const platform::NumberedOutput out = platform::createNumbered(nameFor, 4, &why);
    EXPECT_FALSE(out.file.isOpen());
    EXPECT_EQ(out.number, 5u);
    EXPECT_EQ(out.path, nameFor(5));
    EXPECT_EQ(why, "the folder " + (dir / "missing").string() + " does not exist");

    why.clear();
    // Nothing comes after UINT32_MAX, and adding one would wrap to 0, so the call fails with a
    // reason of its own.
    EXPECT_FALSE(platform::createNumbered(nameFor, UINT32_MAX, &why).file.isOpen());
    EXPECT_EQ(why, "every number of the series is taken");
}

}  // namespace
