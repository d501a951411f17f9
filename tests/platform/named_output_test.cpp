// The dumps' files named by the user: the pieces written whole in order, a
// failure named once per switch and reason, and no file left that was not
// written whole.

#include "platform/named_output.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "tests/support/temp_dir.h"
#include "tests/support/text_files.h"

namespace {

TEST(NamedOutput, ThePiecesMakeTheWholeFile) {
    vektest::TempDir dir;
    // The old content is 21 bytes and the new one six, so any tail left behind by the write would
    // show in the comparison.
    const std::string path = dir.write("dump.bin", "an older, longer dump").string();
    const char zeros[3] = {};
    testing::internal::CaptureStdout();
    // Each piece carries its own length, so the three NUL bytes count as data and do not end the
    // piece.
    EXPECT_TRUE(platform::writeNamedOutput("VEK_NAMED_TEST", path, {{zeros, 3}, {"abc", 3}}));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(vektest::readFile(path), std::string("\0\0\0abc", 6));
}

TEST(NamedOutput, AFailureIsNamedOncePerSwitchAndReason) {
    vektest::TempDir dir;
    // The folder "no" is never created, so both names built from this prefix fail for the same
    // reason.
    const std::string missing = (dir / "no" / "dump").string();
    const std::string fifo = (dir / "pipe").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string why;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(platform::writeNamedOutput("VEK_NAMED_ONCE", missing + "_0.bin", {{"x", 1}}, &why));
    EXPECT_EQ(why, "the folder " + (dir / "no").string() + " does not exist");
    // The path is new, but switch and reason match the call before, so the expected output has no
    // line for _1.bin.
    EXPECT_FALSE(platform::writeNamedOutput("VEK_NAMED_ONCE", missing + "_1.bin", {{"x", 1}}));
    EXPECT_FALSE(platform::writeNamedOutput("VEK_NAMED_ONCE", "/dev/full", {{"x", 1}}));
    EXPECT_FALSE(platform::writeNamedOutput("VEK_NAMED_ONCE", fifo, {{"x", 1}}));
    // Without a switch name nothing is printed, yet the reason still reaches the caller through
    // why. Five failing calls thus give three lines.
    EXPECT_FALSE(platform::writeNamedOutput(nullptr, "/dev/full", {{"x", 1}}, &why));
    EXPECT_EQ(why, "No space left on device");
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[vek] VEK_NAMED_ONCE: " + missing + "_0.bin not written (the folder " + (dir / "no").string() +
                  " does not exist)\n"
                  "[vek] VEK_NAMED_ONCE: /dev/full not written (No space left on device)\n"
                  "[vek] VEK_NAMED_ONCE: " + fifo + " not written (no program reads the FIFO)\n");
}

}  // namespace
