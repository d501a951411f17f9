// The console capture in a child copy of this test program: every byte still
// reaches the console (here a file), the log keeps the lines that are not
// quiet and not the black box's own, and the immediate end passes the last
// lines on.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "diag/black_box.h"
#include "diag/black_box_recorder.h"
#include "platform/host_clock.h"
#include "platform/immediate_exit.h"
#include "tests/support/temp_dir.h"
#include "tests/support/text_files.h"

namespace {

namespace fs = std::filesystem;

// The capture takes over the process's own output streams, so it runs in a forked child and the
// parent judges only the files and the exit status left behind.
TEST(ConsoleCapture, TheConsoleGetsEverythingAndTheLogTheLinesThatCount) {
    vektest::TempDir dir;
    const std::string console = (dir / "console.txt").string();
    const std::string folder = (dir / "saves").string();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Must come before the start of the black box, so that the file is already the console
        // when the capture begins.
        std::freopen(console.c_str(), "w", stdout);
        BlackBoxConfig config;
        config.folder = folder.c_str();
        config.crashHandlersOn = false;
        config.imagesInRam = 4;
        BlackBox::start(config);
        // Two of the lines below belong in the log, the Texture line and the one from standard
        // error, so the loop waits for the count to rise by two. It gives up after 2000 sleeps of
        // a millisecond, about two seconds, and the checks in the parent then fail instead of the
        // child hanging.
        const uint64_t before = BlackBox::recorder().log.sequence();
        std::printf("[tempi] quiet line\n[blackbox] own line\nTexture fail=01\n");
        std::fprintf(stderr, "from standard error\r\n");
        std::printf("pending without an end");
        for (int i = 0; i < 2000 && BlackBox::recorder().log.sequence() < before + 2; ++i) {
            platform::sleepNanoseconds(1'000'000);
        }
        // The save is made while the last text still has no line end, so that text must be on the
        // console before the save's note but not in the saved log.
        BlackBox::saveNowAndWait("probe");
        std::printf("\nlast words\n");
        // Ends the child right after the last print, so those words reach the file only if the
        // immediate end passes them on first. The status 3 shows that the child got this far.
        platform::endProcessImmediately(3);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 3);
    const std::string out = vektest::readFile(console);
    vektest::positionOf(out, "[tempi] quiet line\n[blackbox] own line\nTexture fail=01\n");
    const size_t pending = vektest::positionOf(out, "pending without an end");
    const size_t note = vektest::positionOf(out, "[blackbox] probe: 0 images on 0 sheets in ");
    const size_t last = vektest::positionOf(out, "\nlast words\n");  // the line just before the end
    EXPECT_LT(pending, note);
    EXPECT_LT(note, last);

    fs::path save;
    for (const auto& entry : fs::directory_iterator(folder)) save = entry.path();
    ASSERT_FALSE(save.empty());
    const std::string log = vektest::readFile(save / "log.txt");
    vektest::positionOf(log, " Texture fail=01\n");
    // The line was printed with a carriage return before its line feed; the log keeps it without
    // one.
    vektest::positionOf(log, " from standard error\n");
    EXPECT_EQ(log.find("quiet line"), std::string::npos);
    EXPECT_EQ(log.find("own line"), std::string::npos);
    EXPECT_EQ(log.find("pending without"), std::string::npos);
    vektest::positionOf(vektest::readFile(save / "summary.txt"), "errors (last 3):\n  #0 ");
}

}  // namespace
