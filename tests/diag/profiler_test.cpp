// The sampling profiler in a child copy of this test program: a thread that
// spins in one function dominates that thread's samples in the profile file,
// and a thread that blocks the sampling signal is sampled all the same, or at
// the least named as not sampled.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "diag/profiler.h"
#include "platform/crash_signals.h"
#include "platform/host_clock.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/fifo_wait.h"
#include "tests/support/text_files.h"

namespace {

std::atomic<bool> spinning{true};
std::atomic<uint64_t> spinnerId{0};

__attribute__((noinline)) void spin() {
    volatile uint64_t sum = 0;
    while (spinning.load(std::memory_order_relaxed)) {
        for (int k = 0; k < 1000; ++k) sum = sum + uint64_t(k);
    }
}

// In a child copy of the program: a thread that, after its own set-up,
// spins in spin(); the profiler run over it for 1.5 s and its profile
// written to the switch's path while it still spins. The spinner's thread id
// goes into spinner.txt in dir.
template <typename SetUp>
vektest::ChildEnd profileASpinner(const vektest::TempDir& dir, const std::string& path, SetUp setUp) {
    return vektest::runChild(
        [&] {
            spinning.store(true);
            std::thread spinner([&] {
                setUp();
                spinnerId.store(platform::currentThreadId());
                spin();
            });
            while (spinnerId.load() == 0) std::this_thread::yield();
            setenv("VEK_PROFILO", path.c_str(), 1);
            Profiler::start();
            platform::sleepNanoseconds(1'500'000'000);
            Profiler::writeToSwitchPath(20'000'000'000);
            spinning.store(false);
            spinner.join();
            std::ofstream(dir / "spinner.txt") << spinnerId.load();
        },
        60);
}

TEST(Profiler, ASpinningFunctionDominatesItsThreadsSamples) {
    vektest::TempDir dir;
    const std::string path = (dir / "profile.txt").string();
    const vektest::ChildEnd end = profileASpinner(dir, path, [] {});
    ASSERT_TRUE(end.exitedCleanly()) << end.status;
    const std::string profile = vektest::readFile(path);
    ASSERT_EQ(profile.rfind("base ", 0), 0u) << profile.substr(0, 200);
    vektest::positionOf(profile, "\nmodule ");

    const uint64_t base = std::stoull(profile.substr(5), nullptr, 16);
    const platform::CodeLocation function = platform::locateCode(uint64_t(reinterpret_cast<uintptr_t>(&spin)));
    // The spinner's section: its heading gives its processor time while
    // sampled and its samples, and most of them are in spin().
    const std::string spinnerHeading = "thread " + vektest::readFile(dir / "spinner.txt") + " ";
    std::istringstream lines(profile);
    std::string line;
    bool inSpinner = false;
    double cpuMs = 0;
    uint64_t headed = 0, best = 0, bestInSpin = 0;
    while (std::getline(lines, line)) {
        if (line.rfind("thread ", 0) == 0) {
            inSpinner = line.rfind(spinnerHeading, 0) == 0;
            if (inSpinner) {
                ASSERT_EQ(std::sscanf(line.c_str() + spinnerHeading.size(), "cpu_ms=%lf samples=%lu", &cpuMs, &headed), 2)
                    << line;
            }
            continue;
        }
        uint64_t address = 0;
        unsigned count = 0;
        if (!inSpinner || std::sscanf(line.c_str(), "%lx %u", &address, &count) != 2) continue;
        best += count;
        if (address - base >= function.offset && address - base < function.offset + 512) bestInSpin += count;
    }
    EXPECT_GT(best, 100u);
    EXPECT_GT(bestInSpin * 10, best * 9) << bestInSpin << " of " << best;
    EXPECT_EQ(headed, best);
    // Sampled once per millisecond of its processor time, by a counter or by
    // the signal: about as many samples as milliseconds.
    EXPECT_GT(cpuMs, 500.0);
    EXPECT_GE(double(best), cpuMs * 0.4) << best << " samples in " << cpuMs << " ms";
    EXPECT_LE(double(best), cpuMs * 1.1 + 2) << best << " samples in " << cpuMs << " ms";
}

TEST(Profiler, TheTimingLineGivesTheMpgCommandsPerVblank) {
    Profiler::TimingTotals earlier, later;
    earlier.vblanks = 100;
    earlier.mpgs = 7;
    later.vblanks = 160;
    later.mpgs = 7 + 180;
    vektest::positionOf(Profiler::tempiLine(later, earlier, 1.0, 3.0), " lenti=0 mpg=3 prim(k)=");
    later.vblanks = 100;  // a second without vblanks divides by one
    vektest::positionOf(Profiler::tempiLine(later, earlier, 1.0, 3.0), " lenti=0 mpg=180 prim(k)=");
}

TEST(Profiler, AThreadBlockingTheSignalHasASectionOrIsNamedUnsampled) {
    vektest::TempDir dir;
    const std::string path = (dir / "profile.txt").string();
    const vektest::ChildEnd end = profileASpinner(dir, path, [] {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGPROF);
        pthread_sigmask(SIG_BLOCK, &set, nullptr);
        pthread_setname_np(pthread_self(), "vek-blocked");
    });
    ASSERT_TRUE(end.exitedCleanly()) << end.status;
    const std::string profile = vektest::readFile(path);
    const std::string id = vektest::readFile(dir / "spinner.txt");
    const size_t section = profile.find("\nthread " + id + " ");
    if (section == std::string::npos) {
        // No counter allowed on this system: the thread is named instead.
        vektest::positionOf(profile, "\nunsampled " + id + " vek-blocked\n");
        return;
    }
    EXPECT_EQ(profile.find("\nunsampled " + id + " "), std::string::npos);
    std::istringstream lines(profile.substr(section + 1));
    std::string line;
    std::getline(lines, line);  // the heading
    uint64_t total = 0;
    while (std::getline(lines, line) && line.rfind("thread ", 0) != 0) {
        uint64_t address = 0;
        unsigned count = 0;
        if (std::sscanf(line.c_str(), "%lx %u", &address, &count) == 2) total += count;
    }
    EXPECT_GT(total, 100u);
}

// A profile that cannot be written is named with its reason, at once; and
// a FIFO whose reader takes nothing holds the caller no longer than the
// bound it gave.
TEST(Profiler, AProfileThatCannotBeWrittenIsNamedAndHoldsTheCallerNoLongerThanItsBound) {
    vektest::TempDir dir;
    const std::string missing = (dir / "no-folder" / "profile.txt").string();
    const std::string fifo = (dir / "profile.fifo").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::pair<std::string, std::string> refused[] = {
        {missing, "the folder " + (dir / "no-folder").string() + " does not exist"},
        {"/dev/full", "No space left on device"},
        {fifo, "no program reads the FIFO"},
    };
    for (const auto& [path, reason] : refused) {
        setenv("VEK_PROFILO", path.c_str(), 1);
        testing::internal::CaptureStdout();
        EXPECT_FALSE(Profiler::writeToSwitchPath(20'000'000'000)) << path;
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  "[vek] VEK_PROFILO: " + path + " not written (" + reason + ")\n");
    }

    // A reader whose pipe is full and who reads nothing.
    const int reader = vektest::fillFifoWithAReaderThatTakesNothing(fifo);
    ASSERT_GE(reader, 0);
    setenv("VEK_PROFILO", fifo.c_str(), 1);
    testing::internal::CaptureStdout();
    const int64_t start = platform::monotonicNanoseconds();
    EXPECT_FALSE(Profiler::writeToSwitchPath(200'000'000));
    const int64_t waited = platform::monotonicNanoseconds() - start;
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[vek] VEK_PROFILO: " + fifo + " not written (its write took more than 0.2 s; it goes on unwaited for)\n");
    EXPECT_LT(waited, 10'000'000'000);
    // Read to the end: the write goes on and ends once the reader takes it.
    fcntl(reader, F_SETFL, 0);
    char bytes[4096];
    std::string got;
    for (ssize_t n; (n = ::read(reader, bytes, sizeof bytes)) > 0;) got.append(bytes, size_t(n));
    ::close(reader);
    EXPECT_EQ(got.substr(got.find_first_not_of('f'), 5), "base ");
    unsetenv("VEK_PROFILO");
}

}  // namespace
