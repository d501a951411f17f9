// The black box's switch rules and its set-up record.

#include <gtest/gtest.h>

#include "diag/black_box_config.h"

namespace {

using BlackBox::decideSwitches;
using BlackBox::SwitchSources;

// One row of the table: the two environment switches, the text of the settings file, whether the
// sentinel file exists, and the two decisions expected from them. A null switch means the variable
// is not set, which is different from an empty one: the empty switch turns its feature on.
struct SwitchCase {
    const char* name;
    const char* blackBoxSwitch;
    const char* sentinelSwitch;
    const char* settings;
    bool sentinelFile;
    bool blackBox;
    bool sentinel;
};

// Each feature takes its answer from the first source that has one. For the sentinel that is the
// switch, then a sentinel= line, then the presence of the file; the black box is on when nothing
// speaks. A switch is off when its text begins with 0, so 05 is off and x0 is on, and of repeated
// settings lines the last one wins.
TEST(BlackBoxSwitches, FollowTheEnvironmentThenTheSettingsFileThenTheSentinelFile) {
    const SwitchCase cases[] = {
        {"nothing anywhere", nullptr, nullptr, "", false, true, false},
        {"empty switch is on, file not read", "", nullptr, "blackbox=0\n", false, true, false},
        {"switch 0 is off", "0", nullptr, "blackbox=1\n", false, false, false},
        {"switch 05 is off", "05", nullptr, "", false, false, false},
        {"switch x0 is on", "x0", nullptr, "", false, true, false},
        {"file off then on", nullptr, nullptr, "blackbox=0\nblackbox=1\n", false, true, false},
        {"file on then off", nullptr, nullptr, "blackbox=1\r\nblackbox=0\r\n", false, false, false},
        {"key after a space is no key", nullptr, nullptr, " blackbox=0\n", false, true, false},
        {"sentinel file alone", nullptr, nullptr, "", true, true, true},
        {"sentinel=0 hides the sentinel file", nullptr, nullptr, "sentinel=0\n", true, true, false},
        {"sentinel=1 without the file", nullptr, nullptr, "sentinel=1\n", false, true, true},
        {"sentinel switch beats the file", nullptr, "0", "sentinel=1\n", true, true, false},
        {"empty sentinel switch is on", nullptr, "", "", false, true, true},
    };
    for (const SwitchCase& c : cases) {
        SwitchSources sources;
        sources.blackBoxSwitch = c.blackBoxSwitch;
        sources.sentinelSwitch = c.sentinelSwitch;
        sources.settingsText = c.settings;
        sources.sentinelFileExists = c.sentinelFile;
        const BlackBox::Switches switches = decideSwitches(sources);
        EXPECT_EQ(switches.blackBox, c.blackBox) << c.name;
        EXPECT_EQ(switches.sentinel, c.sentinel) << c.name;
    }
}

// The environment belongs to the whole process, so the variables are removed before the first
// check and cannot leak into other tests. The captured text is compared whole, which also shows
// that the empty folder variable falls back to its default without a message.
TEST(BlackBoxSwitches, SetUpRecordTakesTheRunningSystemsValues) {
    setenv("VEK_BLACKBOX_KEEP", "seven", 1);
    setenv("VEK_BLACKBOX_FOLDER", "", 1);
    testing::internal::CaptureStdout();
    const BlackBoxConfig config = BlackBox::setupConfig(true);
    const std::string printed = testing::internal::GetCapturedStdout();
    unsetenv("VEK_BLACKBOX_KEEP");
    unsetenv("VEK_BLACKBOX_FOLDER");
    EXPECT_EQ(config.savesKept, 5);  // not a number: the default, and said so
    EXPECT_EQ(printed,
              "[vek] VEK_BLACKBOX_KEEP=seven refused (not a whole number of 0 or more); 5 save folders kept\n");
    setenv("VEK_BLACKBOX_KEEP", "2", 1);
    EXPECT_EQ(BlackBox::setupConfig(true).savesKept, 2);
    unsetenv("VEK_BLACKBOX_KEEP");
    EXPECT_STREQ(config.folder, "blackbox");
    EXPECT_STREQ(config.progressName, "pad reads");
    // Stops the test here on null, because the next lines index the list, which ends at a null
    // entry.
    ASSERT_NE(config.loadPrefixes, nullptr);
    EXPECT_STREQ(config.loadPrefixes[0], "[load]");
    EXPECT_EQ(config.loadPrefixes[1], nullptr);
    EXPECT_TRUE(config.sentinelSettings.checkBlack && config.sentinelSettings.checkColours);
    EXPECT_NE(config.progressCounterHook, nullptr);
    EXPECT_FALSE(BlackBox::setupConfig(false).sentinelSettings.anyCheckOn());
}

}  // namespace
