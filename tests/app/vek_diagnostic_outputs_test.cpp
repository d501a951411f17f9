// The outputs of the diagnostics at the end of a run, and the dump
// switches' values, in the vek binary: a profile that cannot be written is
// named and never holds the time limit's end; a value the dump switches do
// not take is named once with what is used instead.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "tests/app/vek_process.h"
#include "tests/support/fifo_wait.h"
#include "tests/support/text_files.h"

namespace {

using vektest::demoImage;
using vektest::positionOf;
using vektest::ProcessOptions;
using vektest::runVek;

const std::string kEndless = "kestrava-demo-endless.elf";

TEST(VekOutputs, AProfileThatCannotBeWrittenIsNamedAndTheLimitStillEndsTheRun) {
    const vektest::TempDir dir;
    const std::string fifo = (dir / "profile.fifo").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ProcessOptions options;
    options.environment["VEK_PROFILO"] = fifo;
    options.timeoutSeconds = 60;
    // No program reads the FIFO.
    const vektest::ProcessResult unread = runVek({demoImage(kEndless), "", "1"}, options);
    EXPECT_EQ(unread.exitCode, 3) << unread.out << unread.err;
    const size_t named = positionOf(unread.out, "[vek] VEK_PROFILO: " + fifo + " not written (no program reads the FIFO)\n");
    EXPECT_LT(named, positionOf(unread.out, "[vek] tempo massimo di 1 s raggiunto: chiudo"));

    // A reader whose pipe is full and who takes nothing: the write would
    // wait for ever; the end comes at its bound.
    const int reader = vektest::fillFifoWithAReaderThatTakesNothing(fifo);
    ASSERT_GE(reader, 0);
    const vektest::ProcessResult stuck = runVek({demoImage(kEndless), "", "1"}, options);
    ::close(reader);
    EXPECT_EQ(stuck.exitCode, 3) << stuck.out << stuck.err;
    positionOf(stuck.out, "[vek] VEK_PROFILO: " + fifo +
                              " not written (its write took more than 1.0 s; the run ends without it)\n");

    // A missing folder, named as such.
    options.environment["VEK_PROFILO"] = (dir / "no-folder" / "profile.txt").string();
    const vektest::ProcessResult missing = runVek({demoImage(kEndless), "", "1"}, options);
    EXPECT_EQ(missing.exitCode, 3);
    positionOf(missing.out, "[vek] VEK_PROFILO: " + (dir / "no-folder" / "profile.txt").string() +
                                " not written (the folder " + (dir / "no-folder").string() + " does not exist)\n");
}

TEST(VekSwitches, TheDumpSwitchesNameARefusedValueOnceWithTheValueUsed) {
    const struct {
        const char* name;
        std::string line;
    } cases[] = {
        {"VEK_GSDUMP", "[vek] VEK_GSDUMP=abc refused (not a whole number of vsyncs of 0 or more); no frame's drawing "
                       "state is logged\n"},
        {"VEK_DMADUMP", "[vek] VEK_DMADUMP=abc refused (not a whole number of 0 or more); no DMA tag lines\n"},
        {"VEK_SPU_TRACCIA", "[vek] VEK_SPU_TRACCIA=abc refused (not a whole number of 0 or more); no SPU2 trace\n"},
        {"VEK_GIFDUMP_DA",
         "[vek] VEK_GIFDUMP_DA=abc refused (not a number of seconds of 0 or more); the dumps start at once\n"},
    };
    ProcessOptions refused;
    for (const auto& c : cases) refused.environment[c.name] = "abc";
    const vektest::ProcessResult result = runVek({demoImage(kEndless), "", "2"}, refused);
    EXPECT_EQ(result.exitCode, 3) << result.out << result.err;
    for (const auto& c : cases) {
        const size_t at = positionOf(result.out, c.line);
        EXPECT_EQ(result.out.find(c.line, at + 1), std::string::npos) << c.name << " said once";
    }

    // Values they take say nothing.
    ProcessOptions taken;
    taken.environment["VEK_GSDUMP"] = "0";
    taken.environment["VEK_DMADUMP"] = "0";
    taken.environment["VEK_SPU_TRACCIA"] = "0";
    taken.environment["VEK_GIFDUMP_DA"] = "0.5";
    const vektest::ProcessResult quiet = runVek({demoImage(kEndless), "", "2"}, taken);
    EXPECT_EQ(quiet.exitCode, 3);
    EXPECT_EQ(quiet.out.find(" refused ("), std::string::npos) << quiet.out;
}

}  // namespace
