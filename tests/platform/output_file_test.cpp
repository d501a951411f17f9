#include "platform/output_file.h"

#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

std::string contentsOf(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

struct RefusedOutput {
    const char* what;
    std::string path;
    platform::OutputOpen how;
    std::string reason;
};

// Every refusal comes at once and names what the user can mend: a FIFO that
// nobody reads would otherwise hold the caller until a reader came.
TEST(OutputFile, RefusesWhatCannotTakeTheOutputAtOnceWithItsReason) {
    vektest::TempDir dir;
    const auto fifo = (dir / "pipe.pcm").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const auto loop = (dir / "loop.log").string();
    ASSERT_EQ(symlink(loop.c_str(), loop.c_str()), 0);
    const auto taken = dir.write("taken.png", "first run").string();
    const auto file = dir.write("plain.txt", "x").string();
    const RefusedOutput cases[] = {
        {"fifo without a reader", fifo, platform::OutputOpen::Replace, "no program reads the FIFO"},
        {"folder", dir.path().string(), platform::OutputOpen::Replace, "it is a folder"},
        {"missing folder", (dir / "no/such/out.txt").string(), platform::OutputOpen::Append,
         "the folder " + (dir / "no/such").string() + " does not exist"},
        {"loop of links", loop, platform::OutputOpen::Replace, "Too many levels of symbolic links"},
        {"a file as a folder", file + "/out.txt", platform::OutputOpen::Replace,
         "a part of the path " + file + " is not a folder"},
        {"name taken", taken, platform::OutputOpen::CreateNew, "File exists"},
        {"no name", "", platform::OutputOpen::Replace, "no name given"},
    };
    for (const auto& c : cases) {
        std::string why;
        EXPECT_LT(platform::openOutput(c.path, c.how, &why), 0) << c.what;
        EXPECT_EQ(why, c.reason) << c.what;
        why.clear();
        EXPECT_EQ(platform::openOutputStream(c.path, c.how, &why), nullptr) << c.what;
        EXPECT_EQ(why, c.reason) << c.what;
    }
    EXPECT_EQ(contentsOf(taken), "first run");
}

// A FIFO that a program reads takes the output, and its descriptor blocks
// as an ordinary one (the reader gets every byte, not a short write).
TEST(OutputFile, AFifoWithAReaderAndADeviceTakeTheOutput) {
    vektest::TempDir dir;
    const auto fifo = (dir / "pipe.log").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    std::string why;
    platform::OutputFile out = platform::OutputFile::open(fifo, platform::OutputOpen::Replace, &why);
    ASSERT_TRUE(out.isOpen()) << why;
    EXPECT_FALSE(out.isRegular());
    EXPECT_EQ(::fcntl(out.descriptor(), F_GETFL) & O_NONBLOCK, 0);
    EXPECT_TRUE(out.write("line\n"));
    EXPECT_TRUE(out.close());
    char got[16] = {};
    EXPECT_EQ(::read(reader, got, sizeof(got)), 5);
    EXPECT_EQ(std::string(got), "line\n");
    ::close(reader);

    platform::OutputFile null = platform::OutputFile::open("/dev/null", platform::OutputOpen::Append, &why);
    ASSERT_TRUE(null.isOpen()) << why;
    EXPECT_TRUE(null.write("nothing"));
    EXPECT_TRUE(null.close());
}

// A reader that goes away: the next write fails with its reason, named,
// and the process goes on (it is not ended by the signal such a write
// raises).
TEST(OutputFile, AFifoWhoseReaderWentAwayFailsTheWriteWithoutEndingTheProcess) {
    vektest::TempDir dir;
    const auto fifo = (dir / "pipe.pcm").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const vektest::ChildEnd end = vektest::runChild(
        [&] {
            platform::keepFailedWritesFromEndingTheProcess();
            const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            platform::OutputFile out = platform::OutputFile::open(fifo, platform::OutputOpen::Replace);
            const bool first = out.write("heard\n");
            ::close(reader);
            const bool second = out.write("not heard\n");
            const bool named = out.error() == "no program reads it any more";
            _exit(reader >= 0 && first && !second && named && !out.close() ? 0 : 1);
        },
        30);
    EXPECT_TRUE(end.exitedCleanly()) << "status " << end.status;
}

// A full device: the write's failure is kept and named, the writes after it
// are dropped, and the close reports the output as not written.
TEST(OutputFile, AWriteThatFailsIsKeptAndTheCloseSaysSo) {
    std::string why;
    platform::OutputFile full = platform::OutputFile::open("/dev/full", platform::OutputOpen::Replace, &why);
    ASSERT_TRUE(full.isOpen()) << why;
    EXPECT_FALSE(full.write("bytes"));
    EXPECT_TRUE(full.failed());
    EXPECT_EQ(full.error(), "No space left on device");
    EXPECT_FALSE(full.write("more"));
    EXPECT_FALSE(full.close());

    std::FILE* stream = platform::openOutputStream("/dev/full", platform::OutputOpen::Replace, &why);
    ASSERT_NE(stream, nullptr) << why;
    std::fputs("bytes", stream);
    why.clear();
    EXPECT_FALSE(platform::closeOutputStream(stream, "/dev/full", &why));
    EXPECT_EQ(why, "No space left on device");
    EXPECT_TRUE(std::filesystem::exists("/dev/full"));
}

// A regular file cut by its size limit (as by a full disk) is removed, so
// no cut file stands as a whole one; one written whole stays, and a name
// taken by exclusive creation is the caller's alone.
TEST(OutputFile, ARegularFileNotWrittenWholeIsRemoved) {
    vektest::TempDir dir;
    const auto cut = (dir / "cut.txt").string();
    const auto cutStream = (dir / "cut-stream.txt").string();
    const vektest::ChildEnd end = vektest::runChild(
        [&] {
            signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{4096, 4096};
            setrlimit(RLIMIT_FSIZE, &limit);
            const std::string text(10000, 'x');
            platform::OutputFile out = platform::OutputFile::open(cut, platform::OutputOpen::Replace);
            const bool wrote = out.write(text);
            const bool closed = out.close();
            std::FILE* stream = platform::openOutputStream(cutStream, platform::OutputOpen::Replace);
            std::fwrite(text.data(), 1, text.size(), stream);
            const bool streamClosed = platform::closeOutputStream(stream, cutStream);
            _exit(!wrote && !closed && !streamClosed ? 0 : 1);
        },
        30);
    EXPECT_TRUE(end.exitedCleanly());
    EXPECT_FALSE(std::filesystem::exists(cut));
    EXPECT_FALSE(std::filesystem::exists(cutStream));

    const auto whole = (dir / "whole.txt").string();
    platform::OutputFile out = platform::OutputFile::open(whole, platform::OutputOpen::CreateNew);
    ASSERT_TRUE(out.isOpen());
    EXPECT_TRUE(out.isRegular());
    EXPECT_TRUE(out.write("all of it"));
    EXPECT_TRUE(out.close());
    EXPECT_EQ(contentsOf(whole), "all of it");
    std::FILE* append = platform::openOutputStream(whole, platform::OutputOpen::Append);
    ASSERT_NE(append, nullptr);
    std::fputs(", and more", append);
    EXPECT_TRUE(platform::closeOutputStream(append, whole));
    EXPECT_EQ(contentsOf(whole), "all of it, and more");
}

}  // namespace
