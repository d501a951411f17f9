/*
 * Forks a child that runs a guest function which throws, then checks from the parent what that
 * child left behind. The child sends its streams to a file and to /dev/null, sets the thrower at
 * the entry address, calls run() and then endAfterRun(), which has to supply the exit status. The
 * parent waits, then reads that status and the two files.
 */
#include "app/process_end.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "runtime/guest_function_table.h"
#include "runtime/ps2_runtime.h"
#include "tests/support/temp_dir.h"
#include "tests/support/text_files.h"

namespace {

constexpr uint32_t kEntry = 0x200000;

void throwBoom(uint8_t*, R5900Context*, PS2Runtime*) { throw std::runtime_error("boom"); }

using vektest::readFile;

// In a child process: a run whose game thread ends with an exception, then
// the end that follows run(), with a file written and never flushed.
TEST(EndAfterRun, AnExceptionThatEndedTheGameThreadEndsWithOneAndLosesNoFile) {
    const vektest::TempDir dir;
    const std::filesystem::path errPath = dir / "stderr.txt";
    const std::filesystem::path savePath = dir / "save.txt";
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int out = ::open("/dev/null", O_WRONLY);
        // Setup failures leave with 100 to 102, so the parent can't take them for the expected 1;
        // _exit skips the exit handlers inherited from the test program.
        if (err < 0 || out < 0 || dup2(err, STDERR_FILENO) < 0 || dup2(out, STDOUT_FILENO) < 0) _exit(100);
        setenv("VEK_MUTO", "1", 1);
        PS2Runtime runtime;
        if (!runtime.initialize("Kestrava")) _exit(101);
        guestFunctionTable().set(kEntry, &throwBoom);
        runtime.mainContext.pc = kEntry;
        runtime.run();
        // Nine bytes wait in the stdio buffer of a stream left open, so they reach the disk only
        // if the end flushes it.
        FILE* save = std::fopen(savePath.c_str(), "w");
        if (save == nullptr) _exit(102);
        std::fputs("card data", save);
        endAfterRun(runtime);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_NE(readFile(errPath).find("Error during program execution: boom\n"), std::string::npos)
        << readFile(errPath);
    EXPECT_EQ(readFile(savePath), "card data");
}

}  // namespace
