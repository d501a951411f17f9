/*
 * Checks that the program finds its own executable and folder, and that an immediate exit keeps
 * its code and the buffered stdio output. The exit is tried in a forked child, so the test process
 * lives on to inspect the status and the file.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/immediate_exit.h"
#include "platform/program_folder.h"
#include "tests/support/temp_dir.h"

namespace {

TEST(ProgramFolder, IsTheFolderOfTheRunningExecutable) {
    const std::filesystem::path folder = platform::programFolder();
    ASSERT_TRUE(folder.is_absolute()) << folder;
    // The name is that of the test executable itself, so renaming that target means changing it
    // here too.
    EXPECT_TRUE(std::filesystem::exists(folder / "vek_tests_platform")) << folder;
    EXPECT_EQ(platform::programPath().filename(), "vek_tests_platform");
}

TEST(ImmediateExit, EndsWithTheCodeAndKeepsWhatStdioHeld) {
    const vektest::TempDir dir;
    const std::filesystem::path path = dir / "guest-save.txt";

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Written through stdio without any flush: only the immediate end's
        // own flush can bring it to the file.
        FILE* file = std::fopen(path.c_str(), "w");
        // Code 100 differs from the expected 3, so a failed open cannot pass for the tested exit.
        if (file == nullptr) _exit(100);
        std::fputs("card data", file);
        platform::endProcessImmediately(3);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 3);

    std::ifstream in(path);
    std::stringstream contents;
    contents << in.rdbuf();
    EXPECT_EQ(contents.str(), "card data");
}

}  // namespace
