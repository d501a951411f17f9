// The files a user names for output at the program's shell (VEK_LOG,
// VEK_AUDIO_PCM, the screenshots of VEK_FOTO), tried as a new user would:
// FIFOs with and without a reader, a reader that goes away, a full device, a
// size limit, a folder that is not there, and a second run with the same
// prefix. Nothing the run is told to write makes it wait, ends it without a
// word, or writes over a file it did not make.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <limits>
#include <regex>
#include <thread>

#include "tests/app/vek_probe.h"
#include "tests/app/vek_process.h"
#include "tests/support/text_files.h"

namespace {

using vektest::countOf;
using vektest::demoImage;
using vektest::positionOf;
using vektest::ProcessOptions;
using vektest::ProcessResult;
using vektest::readFile;
using vektest::runVek;

const std::string kFinite = "kestrava-demo.elf";
const std::string kEndless = "kestrava-demo-endless.elf";

// This test as the reader of a FIFO: it opens the FIFO before vek starts
// (without waiting) and reads on a thread of its own until the writer closes
// it, or, given a limit, until that many bytes came; it then goes away.
// Bounded: it stops reading after two minutes whatever happens.
class FifoReader {
public:
    explicit FifoReader(const std::filesystem::path& fifo, size_t limit = std::numeric_limits<size_t>::max()) {
        if (::mkfifo(fifo.c_str(), 0600) != 0) return;
        fd_ = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd_ >= 0) thread_ = std::thread([this, limit] { read(limit); });
    }
    ~FifoReader() { finish(); }
    bool isReading() const { return fd_ >= 0; }
    // What was read, once the reading ended.
    const std::string& finish() {
        if (thread_.joinable()) thread_.join();
        return got_;
    }

private:
    void read(size_t limit) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        char bytes[4096];
        while (got_.size() < limit && std::chrono::steady_clock::now() < deadline) {
            pollfd ready{fd_, POLLIN, 0};
            if (::poll(&ready, 1, 100) <= 0) continue;
            const ssize_t n = ::read(fd_, bytes, std::min(sizeof bytes, limit - got_.size()));
            if (n > 0) {
                got_.append(bytes, size_t(n));
            } else if (n == 0 && (ready.revents & POLLHUP) != 0) {
                break;  // the writer closed it
            }
        }
        ::close(fd_);
    }

    int fd_ = -1;
    std::thread thread_;
    std::string got_;
};

ProcessOptions withSwitch(const std::string& name, const std::string& value) {
    ProcessOptions options;
    options.environment[name] = value;
    options.timeoutSeconds = 60;
    return options;
}

// A FIFO that no program reads is refused at once, with that reason, and the
// run goes on without the output: the game is loaded and runs to its end.
TEST(VekOutputs, AFifoThatNoProgramReadsIsRefusedAtOnceAndTheRunGoesOn) {
    const vektest::TempDir dir;
    const std::string fifo = (dir / "out.fifo").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const struct {
        const char* name;
        std::string line;
        bool onStandardError;
    } cases[] = {
        {"VEK_LOG",
         "[vek] VEK_LOG=" + fifo + ": cannot be opened (no program reads the FIFO); the output stays on the console\n",
         true},
        {"VEK_AUDIO_PCM", "[vek] VEK_AUDIO_PCM=" + fifo + ": cannot be opened (no program reads the FIFO); no PCM dump\n",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ProcessResult result = runVek({demoImage(kFinite), "", "20"}, withSwitch(c.name, fifo));
        EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
        positionOf(c.onStandardError ? result.err : result.out, c.line);
        positionOf(result.out, "[demo] main thread: 8 rounds done by the worker, total 148\n");
    }
}

// A FIFO that a program reads takes the output, as a file does.
TEST(VekOutputs, AFifoThatAProgramReadsTakesTheOutput) {
    const vektest::TempDir dir;
    {
        FifoReader reader(dir / "log.fifo");
        ASSERT_TRUE(reader.isReading());
        const ProcessResult result = runVek({demoImage(kFinite), "", "20"}, withSwitch("VEK_LOG", (dir / "log.fifo").string()));
        const std::string& log = reader.finish();
        EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
        EXPECT_EQ(result.out, "");
        EXPECT_LT(positionOf(log, "[vek] disc SLUS-28514\n"), positionOf(log, "[vek] run() finito\n"));
    }
    {
        FifoReader reader(dir / "sound.fifo");
        ASSERT_TRUE(reader.isReading());
        const ProcessResult result =
            runVek({demoImage(kEndless), "", "2"}, withSwitch("VEK_AUDIO_PCM", (dir / "sound.fifo").string()));
        const std::string& pcm = reader.finish();
        EXPECT_EQ(result.exitCode, 3) << result.out << result.err;
        EXPECT_GT(pcm.size(), 0u);
        EXPECT_EQ(pcm.size() % 4, 0u);
        EXPECT_EQ(result.out.find("VEK_AUDIO_PCM"), std::string::npos) << result.out;
    }
}

// A write that fails later (a full device, a reader that went away) is
// named once and the run goes on to its own end: the log's line goes to the
// console it replaced, where the output then goes on.
TEST(VekOutputs, AWriteThatFailsLaterIsNamedOnceAndTheRunGoesOn) {
    const vektest::TempDir dir;
    const std::string logFull =
        "[vek] VEK_LOG=/dev/full: a write failed (No space left on device); the log is cut there, the output goes "
        "on here\n";
    const struct {
        const char* what;
        const char* name;
        std::string value;
        size_t readerTakes;  // 0: no FIFO
        std::string image;
        std::map<std::string, std::string> more;
        int exitCode;
        std::string line;
        bool onStandardError;
    } cases[] = {
        {"log on a full device", "VEK_LOG", "/dev/full", 0, kFinite, {}, 0, logFull, true},
        {"log on a full device, no black box", "VEK_LOG", "/dev/full", 0, kFinite, {{"VEK_BLACKBOX", "0"}}, 0,
         logFull, true},
        {"log whose reader went away", "VEK_LOG", (dir / "log.fifo").string(), 64, kFinite, {}, 0,
         "[vek] VEK_LOG=" + (dir / "log.fifo").string() +
             ": a write failed (no program reads it any more); the log is cut there, the output goes on here\n",
         true},
        {"dump on a full device", "VEK_AUDIO_PCM", "/dev/full", 0, kEndless, {}, 3,
         "[vek] VEK_AUDIO_PCM=/dev/full: a write failed (No space left on device); the dump stops there\n", false},
        {"dump whose reader went away", "VEK_AUDIO_PCM", (dir / "pcm.fifo").string(), 4096, kEndless, {}, 3,
         "[vek] VEK_AUDIO_PCM=" + (dir / "pcm.fifo").string() +
             ": a write failed (no program reads it any more); the dump stops there\n",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::optional<FifoReader> reader;
        if (c.readerTakes != 0) {
            reader.emplace(c.value, c.readerTakes);
            ASSERT_TRUE(reader->isReading());
        }
        ProcessOptions options = withSwitch(c.name, c.value);
        options.environment.insert(c.more.begin(), c.more.end());
        const ProcessResult result = runVek({demoImage(c.image), "", "2"}, options);
        if (reader) reader->finish();
        EXPECT_EQ(result.exitCode, c.exitCode) << result.out << result.err;
        const std::string& named = c.onStandardError ? result.err : result.out;
        EXPECT_EQ(countOf(named, c.line), 1u) << named;
        EXPECT_EQ(countOf(result.out + result.err, "a write failed"), 1u) << result.out << result.err;
        if (std::string(c.name) == "VEK_LOG") positionOf(result.out, "[vek] run() finito\n");
    }
}

// A dump that the shell's size limit cuts (as a full disk would) ends the
// run neither at once nor without a word: the line says how much sound the
// file holds, and what stands is whole frames.
TEST(VekOutputs, ADumpCutByTheSizeLimitKeepsWholeFramesAndSaysHowMuch) {
    const vektest::TempDir dir;
    const std::filesystem::path pcm = dir / "cut.pcm";
    ProcessOptions options = withSwitch("VEK_AUDIO_PCM", pcm.string());
    options.environment["VEK_BLACKBOX"] = "0";
    // 100 blocks of 512 bytes: 51,200 bytes, 0.27 s of sound.
    const ProcessResult result = vektest::runProcess(
        "/bin/sh", {"-c", "ulimit -f 100 && exec \"$0\" \"$@\"", VEK_BINARY_PATH, demoImage(kEndless), "", "3"},
        options);
    EXPECT_EQ(result.exitCode, 3) << result.out << result.err;
    EXPECT_EQ(countOf(result.out, "[vek] VEK_AUDIO_PCM=" + pcm.string() +
                                      ": a write failed (File too large); the dump stops there (0.27 s of sound in "
                                      "the file)\n"),
              1u)
        << result.out;
    EXPECT_EQ(std::filesystem::file_size(pcm), 51200u);
}

// The screenshots' numbers of one run, in the order of their lines.
std::vector<int> savedShotNumbers(const std::string& out, const std::string& prefix) {
    std::vector<int> numbers;
    const std::regex saved(std::regex_replace(prefix, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)") +
                           R"(_(\d+)\.png \d+x\d+ fbp=0x[0-9a-f]+: salvata)");
    for (auto it = std::sregex_iterator(out.begin(), out.end(), saved); it != std::sregex_iterator(); ++it) {
        numbers.push_back(std::stoi((*it)[1]));
    }
    return numbers;
}

// Runs the endless demo in dir under a probe with the switches until its
// standard output holds `lines` lines with `piece` (a bounded wait), then
// stops it; answers what it printed there.
std::string runUntilLines(const vektest::TempDir& dir, const std::map<std::string, std::string>& switches,
                          const std::string& piece, int lines) {
    vektest::VekProbe probe;
    probe.functions = R"sh(enough() { [ "$(grep -cF -- "$PIECE" vek-out.txt)" -ge "$LINES" ]; }
)sh";
    probe.steps = "wait_until enough\n";
    probe.environment = switches;
    probe.environment["PIECE"] = piece;
    probe.environment["LINES"] = std::to_string(lines);
    vektest::runVekProbe(dir, probe);
    return readFile(dir / "vek-out.txt");
}

// A second run with the same prefix goes on above the first run's shots;
// a file of the series that the run did not make (an earlier shot, a FIFO)
// is never opened, so it is neither written over nor waited on.
TEST(VekShots, ASecondRunGoesOnAboveTheShotsAlreadyThere) {
    const vektest::TempDir dir;
    const std::string prefix = (dir / "holiday").string();
    dir.write("holiday_01.png", "a shot of an earlier holiday");
    ASSERT_EQ(::mkfifo((dir / "holiday_02.png").c_str(), 0600), 0);

    std::vector<int> all;
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE("run " + std::to_string(run + 1));
        const std::string out = runUntilLines(dir, {{"VEK_FOTO", prefix}, {"VEK_FOTO_OGNI", "0.2"}}, ": salvata", 2);
        const std::vector<int> numbers = savedShotNumbers(out, prefix);
        ASSERT_GE(numbers.size(), 2u) << out;
        for (const int number : numbers) {
            EXPECT_GT(number, all.empty() ? 2 : all.back()) << out;
            all.push_back(number);
        }
    }
    EXPECT_EQ(readFile(dir / "holiday_01.png"), "a shot of an earlier holiday");
    struct stat status {};
    ASSERT_EQ(::lstat((dir / "holiday_02.png").c_str(), &status), 0);
    EXPECT_TRUE(S_ISFIFO(status.st_mode));
}

// A shot due every 10 ms into a folder that is not there: the reason is
// said once, then counted at most once a second.
TEST(VekShots, ShotsThatCannotBeWrittenAreNamedOnceThenCounted) {
    const vektest::TempDir dir;
    const std::string reason = "the folder " + (dir / "no-folder").string() + " does not exist";
    const std::string out = runUntilLines(
        dir, {{"VEK_FOTO", (dir / "no-folder" / "shot").string()}, {"VEK_FOTO_OGNI", "0.01"}},
        " more not written (" + reason + ")", 2);
    EXPECT_EQ(countOf(out, ": ERRORE: " + reason + "\n"), 1u) << out;
    EXPECT_GE(countOf(out, "[vek] foto: "), 2u) << out;
}

// Two foto lines of the remote control, read in one go: two shots.
TEST(VekShots, EachRemoteRequestIsAShot) {
    const vektest::TempDir dir;
    const std::filesystem::path commands = dir.write("commands.txt", "foto\nfoto\n");
    const std::string out = runUntilLines(dir,
                                          {{"VEK_FOTO", (dir / "asked").string()},
                                           {"VEK_FOTO_OGNI", "0"},
                                           {"VEK_TELECOMANDO", commands.string()}},
                                          ": salvata", 2);
    EXPECT_EQ(savedShotNumbers(out, (dir / "asked").string()), (std::vector<int>{1, 2})) << out;
}

}  // namespace
