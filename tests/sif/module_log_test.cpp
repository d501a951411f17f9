/*
 * Checks the exact text of a module event line and that such lines stop once a line counter, kept
 * in the shared module table and also advanced by other printers, reaches its limit.
 */
#include <gtest/gtest.h>

#include <string>

#include "sif/module_table.h"
#include "tests/support/text_files.h"

namespace {

using vektest::countOf;

TEST(SifModuleLog, PrintsTheEventLineWhileTheSharedBudgetLasts) {
    SifTrackedModuleTable& table = sifTrackedModuleTable();
    {
        std::lock_guard<std::mutex> lock(table.mutex);
        table.moduleLogLines = 0;
    }
    testing::internal::CaptureStdout();
    ps2_syscalls::logSifModuleEvent("load-emulated", 3, 1, "cdrom0:\\MODULES\\PAD.IRX;1");
    std::string first = testing::internal::GetCapturedStdout();
    EXPECT_EQ(first, "[SIF module] load-emulated id=3 ref=1 path=\"cdrom0:\\MODULES\\PAD.IRX;1\"\n");

    // A line printed elsewhere from the same budget counts against it.
    {
        std::lock_guard<std::mutex> lock(table.mutex);
        ++table.moduleLogLines;
    }
    testing::internal::CaptureStdout();
    // The limit is 24 lines: one was printed above and one was counted by hand, so 22 of these 30
    // calls still print. The other eight leave the counter at the limit.
    for (int i = 0; i < 30; ++i) ps2_syscalls::logSifModuleEvent("stop", -1, 0, "");
    std::string rest = testing::internal::GetCapturedStdout();
    EXPECT_EQ(countOf(rest, "[SIF module] stop id=-1 ref=0 path=\"\"\n"), 22u);
    std::lock_guard<std::mutex> lock(table.mutex);
    EXPECT_EQ(table.moduleLogLines, SifTrackedModuleTable::kModuleLogLimit);
}

}  // namespace
