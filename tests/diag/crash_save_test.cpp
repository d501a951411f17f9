// Real crashes: a child copy of this test program starts the black box and
// faults (a write to a page without access, a stack overflow);
// its crash handler must leave a "crash" save whose text places the fault in
// the crashing function, and the process must always end.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sys/mman.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "diag/black_box.h"
#include "platform/crash_signals.h"
#include "platform/env_switch.h"
#include "platform/host_clock.h"
#include "platform/host_thread.h"
#include "tests/support/temp_dir.h"
#include "tests/support/text_files.h"

namespace {

namespace fs = std::filesystem;

// A write to a page that allows no access: a real fault, and no undefined
// behaviour of the language that a sanitizer would stop first.
__attribute__((noinline)) void writeToLockedPage(volatile int* target) { *target = 7; }

volatile int* lockedPage() {
    return static_cast<volatile int*>(mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
}

void startBlackBox(const std::string& folder) {
    static std::string kept;
    kept = folder;
    BlackBoxConfig config;
    config.folder = kept.c_str();
    config.captureConsoleOn = false;
    config.imagesInRam = 4;
    BlackBox::start(config);
}

[[noreturn]] void crashingChild(const std::string& folder) {
    volatile int* page = lockedPage();
    startBlackBox(folder);
    writeToLockedPage(page);
    _exit(0);  // not reached
}

// How a child ended; ended is false when it was still running at the bound
// (it is then killed).
struct ChildEnd {
    bool ended = false;
    int status = 0;
};

template <typename Body>
ChildEnd runChild(Body body, int64_t boundSeconds) {
    const pid_t child = fork();
    if (child < 0) return {};
    if (child == 0) {
        body();
        _exit(0);
    }
    ChildEnd end;
    const int64_t deadline = platform::monotonicNanoseconds() + boundSeconds * 1'000'000'000;
    while (platform::monotonicNanoseconds() < deadline) {
        const pid_t got = waitpid(child, &end.status, WNOHANG);
        if (got == child) {
            end.ended = true;
            return end;
        }
        platform::sleepNanoseconds(10'000'000);
    }
    kill(child, SIGKILL);
    waitpid(child, &end.status, 0);
    return end;
}

std::vector<std::string> saveFolderNames(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) names.push_back(entry.path().filename().string());
    return names;
}

// A recursion that only the stack's end stops; the work after the call keeps
// it from becoming a loop.
volatile bool keepRecursing = true;
__attribute__((noinline)) void touch(volatile char* bytes) { bytes[0] = char(bytes[1] + 1); }
__attribute__((noinline)) void recurseWithoutEnd() {
    volatile char frame[1024];
    touch(frame);
    if (keepRecursing) recurseWithoutEnd();
    touch(frame);
}

TEST(CrashSave, ASegfaultLeavesACrashSaveWithImageOffsets) {
    vektest::TempDir dir;
    const std::string folder = (dir / "saves").string();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) crashingChild(folder);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);

    fs::path save;
    for (const auto& entry : fs::directory_iterator(folder)) save = entry.path();
    ASSERT_FALSE(save.empty());
    EXPECT_TRUE(save.filename().string().ends_with("_crash")) << save;
    EXPECT_FALSE(fs::exists(save / "state.txt"));
    const std::string info = vektest::readFile(save / "info.txt");
    vektest::positionOf(info, "reason: crash\n");
    vektest::positionOf(info, "signal 11 (SIGSEGV), thread ");
    vektest::positionOf(info, ", access kind 2 to 0x");  // a page without access rights
    vektest::positionOf(info, "\nstack (image offsets, read them with the link map): +0x");

    // The fault's offset lies inside writeToLockedPage.
    const platform::CodeLocation function = platform::locateCode(uint64_t(reinterpret_cast<uintptr_t>(&writeToLockedPage)));
    ASSERT_TRUE(function.inMainImage);
    const size_t at = info.find("at image+0x");
    ASSERT_NE(at, std::string::npos);
    const uint64_t offset = std::stoull(info.substr(at + 11), nullptr, 16);
    EXPECT_GE(offset, function.offset);
    EXPECT_LT(offset, function.offset + 512);
    vektest::positionOf(vektest::readFile(save / "summary.txt"), "crash: signal 11 (SIGSEGV), thread ");
    vektest::positionOf(vektest::readFile(save / "log.txt"), "[blackbox] signal 11 at image+0x");
}

TEST(CrashSave, AStackOverflowOnASecondThreadLeavesACrashSave) {
    vektest::TempDir dir;
    const std::string folder = (dir / "saves").string();
    const ChildEnd end = runChild(
        [&] {
            startBlackBox(folder);
            platform::HostThread(recurseWithoutEnd).join();
        },
        120);
    ASSERT_TRUE(end.ended);
    ASSERT_TRUE(WIFSIGNALED(end.status)) << end.status;
    EXPECT_EQ(WTERMSIG(end.status), SIGSEGV);
    const std::vector<std::string> names = saveFolderNames(folder);
    ASSERT_EQ(names.size(), 1u);
    ASSERT_TRUE(names[0].ends_with("_crash")) << names[0];
    vektest::positionOf(vektest::readFile(fs::path(folder) / names[0] / "info.txt"), "signal 11 (SIGSEGV), thread ");
}

}  // namespace
