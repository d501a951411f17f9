#include "port/display_options.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>

namespace {

// The switch is read once per process, so each row runs in a child process
// that reports the three answers as bits of its exit code.
void reportWidescreen(const char* value) {
    if (value)
        setenv("VEK_WIDESCREEN", value, 1);
    else
        unsetenv("VEK_WIDESCREEN");
    const int code = (DisplayOptions::widescreenEnabled() ? 1 : 0) | (DisplayOptions::widescreenIsWide() ? 2 : 0) |
                     (DisplayOptions::widescreenIsSuperWide() ? 4 : 0);
    _exit(code);
}

TEST(DisplayOptionsDeathTest, WidescreenFollowsTheFirstCharacter) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Row {
        const char* value;
        int bits;
    };
    const Row rows[] = {
        {nullptr, 0}, {"", 0}, {"0", 0}, {"4", 0}, {"x1", 0},
        {"1", 1},     {"2", 3}, {"3", 7}, {"3x", 7}, {"21", 3},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.value ? row.value : "(unset)");
        EXPECT_EXIT(reportWidescreen(row.value), testing::ExitedWithCode(row.bits), "");
    }
}

}  // namespace
